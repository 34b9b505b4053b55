#include "scan/preview.h"

#include <functional>
#include <string>
#include <unordered_map>

namespace sorvane::scan {
namespace {

// The folder match with its prefix trimmed and its category label resolved once, so a pass over
// millions of items compares bytes and enum values only.
class FolderFilter {
 public:
  FolderFilter(std::string_view prefix, std::optional<std::string_view> category, bool direct, char separator)
      : direct_(direct), separator_(separator) {
    while (!prefix.empty() && prefix.back() == separator) prefix.remove_suffix(1);
    trimmed_ = prefix;
    if (category) {
      category_ = category_from_label(*category);
      unknown_label_ = !category_;
    }
  }

  // The part of the item's path below the folder when the item matches; nullopt otherwise.
  std::optional<std::string_view> rest(const ScanItem& item) const {
    if (unknown_label_ || (category_ && item.cat != *category_)) return std::nullopt;
    const std::string_view path = item.path;
    if (path.size() <= trimmed_.size() + 1 || !path.starts_with(trimmed_) || path[trimmed_.size()] != separator_)
      return std::nullopt;
    const std::string_view below = path.substr(trimmed_.size() + 1);
    if (direct_ && below.find(separator_) != std::string_view::npos) return std::nullopt;
    return below;
  }

 private:
  std::string_view trimmed_;
  std::optional<Category> category_;
  bool unknown_label_ = false;
  bool direct_;
  char separator_;
};

struct FoldKey {
  std::optional<std::string_view> component;  // first sub-folder below the folder; none for its own files
  Category cat;
  bool operator==(const FoldKey&) const = default;
};

struct FoldKeyHash {
  std::size_t operator()(const FoldKey& k) const {
    const std::size_t h = k.component ? std::hash<std::string_view>{}(*k.component) : 0x9e3779b97f4a7c15u;
    return h ^ (static_cast<std::size_t>(k.cat) * 0x100000001b3u);
  }
};

void append_joined(std::string& text, std::string_view name, char separator) {
  if (text.empty() || text.back() != separator) text += separator;
  text += name;
}

ScanItem summary_entry(std::string_view prefix, const FoldKey& key, uint64_t size, char separator) {
  std::string path(prefix);
  if (key.component) append_joined(path, *key.component, separator);
  append_joined(path, std::string("Other files · ").append(label(key.cat)), separator);
  return ScanItem{std::move(path), size, 0, true, key.cat};
}

}  // namespace

bool folder_match(const ScanItem& item, std::string_view folder_prefix, std::optional<std::string_view> category,
                  bool direct, char separator) {
  return FolderFilter(folder_prefix, category, direct, separator).rest(item).has_value();
}

std::vector<ScanItem> preview_items(const std::vector<ScanItem>& items, std::string_view folder_prefix,
                                    std::optional<std::string_view> category, bool direct, char separator) {
  const FolderFilter filter(folder_prefix, category, direct, separator);
  std::vector<ScanItem> answer;
  std::unordered_map<FoldKey, uint64_t, FoldKeyHash> folded;
  for (const ScanItem& item : items) {
    const std::optional<std::string_view> below = filter.rest(item);
    if (!below) continue;
    if (answer.size() < preview_single_limit) {
      answer.push_back(item);
      continue;
    }
    const std::size_t cut = below->find(separator);
    FoldKey key{cut == std::string_view::npos ? std::nullopt : std::optional(below->substr(0, cut)), item.cat};
    folded[key] += item.size;
  }
  answer.reserve(answer.size() + folded.size());
  for (const auto& [key, size] : folded) answer.push_back(summary_entry(folder_prefix, key, size, separator));
  return answer;
}

}  // namespace sorvane::scan
