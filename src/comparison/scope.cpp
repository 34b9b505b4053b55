/*
 * Chooses the items a duplicate search looks at. The result holds positions in the item list, in
 * ascending order, so it is valid only for that unchanged list.
 */
#include "comparison/scope.h"

#include <optional>

#include "base/utf8.h"
#include "comparison/entry.h"
#include "platform/paths.h"

namespace sorvane::comparison {
namespace {

std::optional<scan::Category> scope_category(std::string_view scope) {
  if (scope == "Documents") return scan::Category::documents;
  if (scope == "Photos") return scan::Category::photos;
  if (scope == "Videos") return scan::Category::movies_video;
  if (scope == "Apple Music") return scan::Category::music;
  return std::nullopt;
}

}  // namespace

bool matches_scope(std::string_view scope, const scan::ScanItem& item) {
  if (scope == "All files") return true;
  const auto wanted = scope_category(scope);
  // An unknown scope matches nothing. Items of the ios_backups category are left out of the named
  // scopes, but "All files" has already accepted them above.
  if (!wanted || item.cat == scan::Category::ios_backups) return false;
  // The name alone, without its folders, so only the classifier's extension rules can apply.
  std::string_view name = platform::file_name(item.path);
  // A name that isn't valid UTF-8 is classified as if it were empty.
  if (!is_valid_utf8(name)) name = {};
  return scan::storage_category(name) == *wanted;
}

std::vector<uint64_t> scope_candidates(const std::vector<scan::ScanItem>& items, std::string_view scope) {
  std::vector<uint64_t> out;
  for (std::size_t i = 0; i < items.size(); ++i)
    if (matches_scope(scope, items[i])) out.push_back(i);
  return out;
}

}  // namespace sorvane::comparison
