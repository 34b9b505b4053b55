#include "browse/find_files.h"

#include <cstdint>

#include "scan/preview.h"
#include "scan/text.h"

namespace sorvane::browse {
namespace {

// The query test of one path. Lower-casing is the costly part of a search that matches little, so
// an ASCII path is lower-cased by the vectorised ASCII rule, which gives exactly what the full
// mapping gives for it, and a path that cannot hold the lowered query is never lowered at all.
class QueryTest {
 public:
  explicit QueryTest(std::string_view query) : needle_(scan::unicode_lower(query)), needle_ascii_(is_ascii(needle_)) {}

  bool empty() const { return needle_.empty(); }

  bool matches(std::string_view path) {
    if (ascii_lower(path, scratch_)) {
      // A lowered ASCII path is ASCII, so it cannot hold a needle with other bytes.
      if (!needle_ascii_) return false;
    } else {
      scan::unicode_lower(path, scratch_);
    }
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
  j["next"] = page.next ? Json(*page.next) : Json(nullptr);
  return j;
}

// One pass over the list; a path is lower-cased only when it reaches the query test.
FilePage find_files_page(const std::vector<scan::ScanItem>& items, std::string_view folder_prefix,
                         std::optional<std::string_view> category, bool direct, std::string_view query,
                         std::optional<uint64_t> cursor, bool beyond_map, char separator) {
  FilePage page;
  page.items.reserve(files_per_page);
  const scan::FolderFilter filter(folder_prefix, category, direct, separator);
  QueryTest query_test(query);
  std::size_t pass_over = !cursor && beyond_map ? map_single_files : 0;
  // A search reads every path whole; a plain page only the part the folder match compares.
  const std::size_t fetch = query_test.empty() ? filter.bytes_read() : SIZE_MAX;
  const uint64_t count = items.size();
  for (uint64_t i = cursor.value_or(0); i < count; ++i) {
    if (i + scan::path_prefetch_distance < count) scan::prefetch_path(items[i + scan::path_prefetch_distance], fetch);
    const scan::ScanItem& item = items[i];
    if (!filter.rest(item)) continue;
    if (pass_over > 0) {
      --pass_over;
      continue;
    }
    if (!query_test.empty() && !query_test.matches(item.path)) continue;
    if (page.items.size() == files_per_page) {
      page.next = i;
      break;
    }
    page.items.push_back(item);
  }
  return page;
}

}  // namespace sorvane::browse
