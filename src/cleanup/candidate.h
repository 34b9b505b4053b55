#pragma once
// One cleanup suggestion as the page receives it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "scan/scan_item.h"

namespace sorvane::cleanup {

inline constexpr std::string_view photo_folder_kind = "Photo folder";
inline constexpr std::string_view rust_debug_kind = "Rust debug builds";
inline constexpr std::string_view steam_games_kind = "Steam games";
inline constexpr std::string_view simulators_kind = "Apple simulators";

struct CleanupCandidate {
  std::string path;  // the suggested folder, or the file of a single-file suggestion
  std::string cat;   // storage category label of the items it was built from
  std::string kind;  // "Photo folder", a known-folder label or a large-file kind
  uint64_t size = 0;
  uint64_t files = 0;
  std::optional<scan::ScanItem> item;  // the scan item of a single-file suggestion
  std::optional<uint64_t> modified;    // Unix seconds
  std::optional<uint64_t> used;        // always empty in this build
  std::optional<uint64_t> exclusive;   // always empty in this build
  std::optional<uint32_t> steam;       // Steam application id of a game folder

  friend bool operator==(const CleanupCandidate&, const CleanupCandidate&) = default;
};

// The bridge form, keys in byte order: cat, exclusive, files, item, kind, modified, path, size,
// steam, used. Absent values are written as null.
MapJson to_map_json(const CleanupCandidate& candidate);

// The cleanup plan's answer, keys in byte order: hasPhotos, items, warning (null when absent).
MapJson to_batch_json(bool has_photos, const std::vector<CleanupCandidate>& items,
                      const std::optional<std::string>& warning);

}  // namespace sorvane::cleanup
