#include "view/find_files.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>

#include <algorithm>
#include <functional>

#include "scan/preview.h"

namespace sorvane::view {
namespace {

constexpr std::size_t prefetch_distance = 16;

// Lower-cases ASCII into `out` while it lasts; false at the first non-ASCII byte.
bool ascii_lower(std::string_view text, std::string& out) {
  out.resize(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) return false;
    out[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  }
  return true;
}

// The query test of one path: the path is lower-cased into a reused buffer and searched with a
// skip table built once (find() would compare at every occurrence of the query's first letter).
class QueryTest {
 public:
  explicit QueryTest(std::string_view query) : needle_(lowered(query)), searcher_(needle_.begin(), needle_.end()) {}

  bool empty() const { return needle_.empty(); }

  bool matches(std::string_view path) {
    unicode_lower(path, scratch_);
    return std::search(scratch_.begin(), scratch_.end(), searcher_) != scratch_.end();
  }

 private:
  static std::string lowered(std::string_view text) {
    std::string out;
    unicode_lower(text, out);
    return out;
  }
  std::string needle_;
  std::boyer_moore_horspool_searcher<std::string::const_iterator> searcher_;
  std::string scratch_;
};

}  // namespace

void unicode_lower(std::string_view text, std::string& out) {
  if (ascii_lower(text, out)) return;
  out.clear();
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink, nullptr,
                            status);
  // ICU passes ill-formed text through; should it fail anyway, the text is compared as it is.
  if (U_FAILURE(status)) out.assign(text);
}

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
  QueryTest query_test(query);
  std::size_t pass_over = !cursor && beyond_map ? map_single_files : 0;
  for (uint64_t i = cursor.value_or(0); i < items.size(); ++i) {
    // The list is in size order, so path texts lie scattered on the heap: fetching a few items
    // ahead hides most of the memory latency that otherwise dominates the pass.
    if (i + prefetch_distance < items.size()) __builtin_prefetch(items[i + prefetch_distance].path.data());
    const scan::ScanItem& item = items[i];
    if (!scan::folder_match(item, folder_prefix, category, direct, separator)) continue;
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

}  // namespace sorvane::view
