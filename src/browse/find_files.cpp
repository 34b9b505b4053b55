#include "browse/find_files.h"

#include <algorithm>
#include <cstdint>

#include "scan/preview.h"
#include "scan/text.h"

namespace sorvane::browse {
namespace {

// The query test of one path. Lower-casing is the costly part of a search that matches little, so
// an ASCII path, whose full lower-casing is the ASCII rule, is searched in place with its letters
// folded as it is read; only a path with other bytes is lowered by the full mapping first.
class QueryTest {
 public:
  explicit QueryTest(std::string_view query) : needle_(scan::unicode_lower(query)), needle_ascii_(is_ascii(needle_)) {}

  bool empty() const { return needle_.empty(); }

  bool matches(std::string_view path) {
    if (is_ascii(path)) {
      // A lowered ASCII path is ASCII, so it cannot hold a needle with other bytes.
      return needle_ascii_ && contains_lowered(path, needle_);
    }
    scan::unicode_lower(path, scratch_);
    return std::string_view(scratch_).find(needle_) != std::string_view::npos;
  }

 private:
  std::string needle_;
  bool needle_ascii_;
  std::string scratch_;
};

}  // namespace

Json to_json(const FilePage& page) {
  Json items = Json::array();
  for (const auto& item : page.items) items.push_back(scan::to_json(item));
  Json j = Json::object();
  j["items"] = std::move(items);
  j["next"] = or_null(page.next);
  return j;
}

namespace {

// Where a page's walk starts: at the cursor; else, for a page beyond the map, after the first
// `map_single_files` items that pass the folder match, whatever the query (the list's end when
// fewer pass); else at the first item.
uint64_t page_start(const std::vector<scan::ScanItem>& items, const scan::FolderFilter& filter,
                    std::optional<uint64_t> cursor, bool beyond_map) {
  if (cursor) return *cursor;
  if (!beyond_map) return 0;
  std::size_t pass_over = map_single_files;
  const uint64_t count = items.size();
  for (uint64_t i = 0; i < count; ++i) {
    if (i + scan::path_prefetch_distance < count)
      scan::prefetch_path(items[i + scan::path_prefetch_distance], filter.bytes_read());
    if (filter.rest(items[i]) && --pass_over == 0) return i + 1;
  }
  return count;
}

// Adds the match at index `i` to `page`, or, when the page is full, makes it the next page's
// start; false once the page is complete.
bool take(FilePage& page, const std::vector<scan::ScanItem>& items, uint64_t i) {
  if (page.items.size() == files_per_page) {
    page.next = i;
    return false;
  }
  page.items.push_back(items[i]);
  return true;
}

}  // namespace

// One pass over the list; a path is lower-cased only when it reaches the query test.
FilePage find_files_page(const std::vector<scan::ScanItem>& items, std::string_view folder_prefix,
                         std::optional<std::string_view> category, bool direct, std::string_view query,
                         std::optional<uint64_t> cursor, bool beyond_map, char separator) {
  FilePage page;
  page.items.reserve(files_per_page);
  const scan::FolderFilter filter(folder_prefix, category, direct, separator);
  QueryTest query_test(query);
  // A search reads every path whole; a plain page only the part the folder match compares.
  const std::size_t fetch = query_test.empty() ? filter.bytes_read() : SIZE_MAX;
  const uint64_t count = items.size();
  for (uint64_t i = page_start(items, filter, cursor, beyond_map); i < count; ++i) {
    if (i + scan::path_prefetch_distance < count) scan::prefetch_path(items[i + scan::path_prefetch_distance], fetch);
    const scan::ScanItem& item = items[i];
    if (!filter.rest(item)) continue;
    if (!query_test.empty() && !query_test.matches(item.path)) continue;
    if (!take(page, items, i)) break;
  }
  return page;
}

namespace {

// A hit this close to where the last search started means hits lie dense here.
constexpr uint64_t dense_gap = 8;
// How many items a dense stretch walks one by one before the keys are searched again.
constexpr uint64_t dense_run = 512;

// The search of one page through the keys. Where hits are sparse, the keys are searched for the
// next one and only its item is read for the folder match. Where they are dense (a query most
// paths hold), reading each hit's item at random costs more than the walk item by item with the
// folder match first, its paths fetched ahead, and the query tested on the key of an item that
// passes; so a hit close to the last one starts such a walk over the next `dense_run` items.
class KeyedSearch {
 public:
  KeyedSearch(const std::vector<scan::ScanItem>& items, const scan::SearchKeys& keys, const scan::FolderFilter& filter,
              std::string_view needle)
      : items_(items), keys_(keys), filter_(filter), needle_(needle), count_(std::min(items.size(), keys.size())) {}

  // Fills `page` from item `from` on.
  void fill(FilePage& page, uint64_t from) const {
    for (uint64_t i = from; i < count_;) {
      const uint64_t hit = keys_.next_holding(needle_, i);
      if (hit >= count_) return;
      if (hit - i < dense_gap) {
        const uint64_t end = std::min(count_, hit + dense_run);
        if (!walk(page, hit, end)) return;
        i = end;
      } else {
        if (filter_.rest(items_[hit]) && !take(page, items_, hit)) return;
        i = hit + 1;
      }
    }
  }

 private:
  // The items [from, end) one by one; false once the page is complete.
  bool walk(FilePage& page, uint64_t from, uint64_t end) const {
    for (uint64_t i = from; i < end; ++i) {
      if (i + scan::path_prefetch_distance < count_)
        scan::prefetch_path(items_[i + scan::path_prefetch_distance], filter_.bytes_read());
      if (filter_.rest(items_[i]) && keys_.holds(i, needle_) && !take(page, items_, i)) return false;
    }
    return true;
  }

  const std::vector<scan::ScanItem>& items_;
  const scan::SearchKeys& keys_;
  const scan::FolderFilter& filter_;
  std::string_view needle_;
  uint64_t count_;
};

}  // namespace

FilePage find_files_page(const std::vector<scan::ScanItem>& items, const scan::SearchKeys& keys,
                         std::string_view folder_prefix, std::optional<std::string_view> category, bool direct,
                         std::string_view query, std::optional<uint64_t> cursor, bool beyond_map, char separator) {
  const std::string needle = scan::unicode_lower(query);
  if (needle.empty())
    return find_files_page(items, folder_prefix, category, direct, query, cursor, beyond_map, separator);
  FilePage page;
  page.items.reserve(files_per_page);
  const scan::FolderFilter filter(folder_prefix, category, direct, separator);
  KeyedSearch(items, keys, filter, needle).fill(page, page_start(items, filter, cursor, beyond_map));
  return page;
}

FilePage current_files_page(scan::CurrentScan& scan, const std::vector<scan::ScanItem>& held_items,
                            std::string_view folder_prefix, std::optional<std::string_view> category, bool direct,
                            std::string_view query, std::optional<uint64_t> cursor, bool beyond_map) {
  if (query.empty()) return find_files_page(held_items, folder_prefix, category, direct, query, cursor, beyond_map);
  return find_files_page(held_items, *scan.search_keys(held_items), folder_prefix, category, direct, query, cursor,
                         beyond_map);
}

}  // namespace sorvane::browse
