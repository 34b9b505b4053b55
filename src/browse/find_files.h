#pragma once
// Browsing the scan: pages of the largest files below a folder, with a search.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "platform/paths.h"
#include "scan/current_scan.h"
#include "scan/scan_item.h"
#include "scan/search_keys.h"

namespace sorvane::browse {

inline constexpr std::size_t files_per_page = 50;
// Matching files that the map of the same folder already shows one by one.
inline constexpr std::size_t map_single_files = 4096;

struct FilePage {
  std::vector<scan::ScanItem> items;
  std::optional<uint64_t> next;  // index in the item list of the first match that did not fit
};

// {items, next}.
Json to_json(const FilePage& page);

// One page of at most 50 items of `items` (in list order) below `folder_prefix`, from `cursor`
// (or the start, passing over the map's first 4,096 matches when `beyond_map`), whose full path
// holds `query` when both are lower-cased. Pure; the caller holds the lock guarding `items`.
FilePage find_files_page(const std::vector<scan::ScanItem>& items, std::string_view folder_prefix,
                         std::optional<std::string_view> category, bool direct, std::string_view query,
                         std::optional<uint64_t> cursor, bool beyond_map, char separator = platform::path_separator);

// The same page found through `keys`, the search keys of `items`: one pass over the keys for the
// query, and the folder match only for the items whose key holds it (item by item where most keys
// hold it). Pure; the caller holds the lock guarding `items`.
FilePage find_files_page(const std::vector<scan::ScanItem>& items, const scan::SearchKeys& keys,
                         std::string_view folder_prefix, std::optional<std::string_view> category, bool direct,
                         std::string_view query, std::optional<uint64_t> cursor, bool beyond_map,
                         char separator = platform::path_separator);

// The page find_files answers from `scan`'s item list, which the caller holds, as `held_items`: a
// search goes through the list's search keys, which the first search of a list builds. Throws
// PoisonedLock.
FilePage current_files_page(scan::CurrentScan& scan, const std::vector<scan::ScanItem>& held_items,
                            std::string_view folder_prefix, std::optional<std::string_view> category, bool direct,
                            std::string_view query, std::optional<uint64_t> cursor, bool beyond_map);

}  // namespace sorvane::browse
