#pragma once
// The storage map's contents below one folder: the largest matching files as they are, the rest
// folded into one summary entry per sub-folder and category.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/paths.h"
#include "scan/scan_item.h"

namespace sorvane::scan {

// Matching files a preview gives as they are before it starts folding.
inline constexpr std::size_t preview_single_limit = 4096;

// How many items ahead a pass over the list asks for the path texts. The list is in size order, so
// the texts lie scattered on the heap; fetching ahead hides most of the memory latency.
inline constexpr std::size_t path_prefetch_distance = 16;

// Starts loading the first `bytes` bytes of the path text of `item` (at most its whole text) into
// the cache, every cache line they touch.
inline void prefetch_path(const ScanItem& item, std::size_t bytes) {
  constexpr uintptr_t line = 64;
  const auto start = reinterpret_cast<uintptr_t>(item.path.data());
  const uintptr_t end = start + (bytes < item.path.size() ? bytes : item.path.size());
  for (uintptr_t at = start & ~(line - 1); at < end; at += line) __builtin_prefetch(reinterpret_cast<const char*>(at));
}

// The folder match of one request: items below the folder `folder_prefix` (trailing separators
// ignored; exact, case-sensitive text), directly in it when `direct`, with the label `category`
// when one is given (a text that is no label matches nothing). The prefix is trimmed and the label
// resolved once, so a pass over millions of items compares bytes and enum values only. Keeps a view
// of `folder_prefix`, which must outlive it. Pure.
class FolderFilter {
 public:
  FolderFilter(std::string_view folder_prefix, std::optional<std::string_view> category, bool direct,
               char separator = platform::path_separator);

  // Bytes of a path that the match reads at most, besides a `direct` search for a separator.
  std::size_t bytes_read() const { return trimmed_.size() + 1; }

  // The part of the item's path below the folder when the item matches; nullopt otherwise.
  std::optional<std::string_view> rest(const ScanItem& item) const {
    if (nothing_ || (category_ && item.cat != *category_)) return std::nullopt;
    const std::size_t n = trimmed_.size();
    const std::string_view path = item.path;
    if (path.size() <= n + 1 || path[n] != separator_ || std::memcmp(path.data(), trimmed_.data(), n) != 0)
      return std::nullopt;
    const std::string_view below = path.substr(n + 1);
    if (direct_ && std::memchr(below.data(), separator_, below.size()) != nullptr) return std::nullopt;
    return below;
  }

 private:
  std::string_view trimmed_;
  std::optional<Category> category_;
  bool nothing_ = false;
  bool direct_;
  char separator_;
};

// FolderFilter(folder_prefix, category, direct, separator).rest(item) holds. Pure.
bool folder_match(const ScanItem& item, std::string_view folder_prefix, std::optional<std::string_view> category,
                  bool direct, char separator = platform::path_separator);

// The first `preview_single_limit` matching items in list order, then one summary entry per
// (first sub-folder or none, category) of the later matches, in no defined order. Pure; the caller
// holds whatever lock guards `items`. Never fails: nothing matching gives an empty list. A long
// list is read in parts of `part_items` side by side on the hand-off pool (by default parts of at
// least 8,192 items, at most 8).
std::vector<ScanItem> preview_items(const std::vector<ScanItem>& items, std::string_view folder_prefix,
                                    std::optional<std::string_view> category, bool direct,
                                    char separator = platform::path_separator, std::size_t part_items = 0);

// The sums a preview of one folder (every category, not only its direct files) folds its matches
// into, taken an item at a time as a list is made: the preview of the finished list then reads
// only its first matches rather than the whole list. Keeps views of the items' path texts, which
// must outlive it (a moved item keeps its text where it lies).
class FolderFold {
 public:
  explicit FolderFold(std::string folder_prefix, char separator = platform::path_separator);
  FolderFold(FolderFold&&) noexcept;
  FolderFold& operator=(FolderFold&&) noexcept;
  ~FolderFold();

  void add(const ScanItem& item);

  // preview_items(items, folder_prefix, nullopt, false, separator) of the list whose items, and
  // nothing else, were each added once, in any order, with the categories they still have.
  std::vector<ScanItem> preview(const std::vector<ScanItem>& items) const;

 private:
  struct Sums;
  std::unique_ptr<Sums> sums_;
};

// Folded sizes of one sub-folder (or of the folder's own files): bytes and files per category.
// Sums wrap, so a file's share taken back out is exact.
struct FoldedSizes {
  std::array<uint64_t, category_labels.size()> size{};
  std::array<uint64_t, category_labels.size()> files{};

  void add(Category cat, uint64_t bytes) {
    size[static_cast<std::size_t>(cat)] += bytes;
    files[static_cast<std::size_t>(cat)] += 1;
  }
  void take_back(Category cat, uint64_t bytes) {
    size[static_cast<std::size_t>(cat)] -= bytes;
    files[static_cast<std::size_t>(cat)] -= 1;
  }
  void add(const FoldedSizes& other) {
    for (std::size_t c = 0; c < size.size(); ++c) {
      size[c] += other.size[c];
      files[c] += other.files[c];
    }
  }
};

}  // namespace sorvane::scan
