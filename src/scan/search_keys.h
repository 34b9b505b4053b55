#pragma once
// The search keys of one item list: every path lower-cased once and laid out in one buffer in list
// order, so that a search reads them in one sequential pass instead of visiting each path's text
// where it lies on the heap (in size order, scattered).
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "scan/scan_item.h"

namespace sorvane::scan {

class SearchKeys {
 public:
  SearchKeys() = default;
  // The key of each item of `items`: its path with the full lower-case mapping (unicode_lower),
  // each followed by a '\0', which no path holds. Pure; the caller holds the lock guarding `items`.
  explicit SearchKeys(const std::vector<ScanItem>& items);

  // How many keys there are: the size of the list they were built from.
  std::size_t size() const { return starts_.empty() ? 0 : starts_.size() - 1; }
  // The lowered path of item `index`, without its separator.
  std::string_view key(std::size_t index) const {
    return std::string_view(text_).substr(starts_[index], starts_[index + 1] - starts_[index] - 1);
  }
  // True when the key of item `index` holds `needle`. Pure.
  bool holds(std::size_t index, std::string_view needle) const;
  // The index of the first item at or after `from` whose key holds `needle` (every key holds an
  // empty needle); size() when there is none. A needle that would only match across the end of a
  // key matches nothing. Pure.
  std::size_t next_holding(std::string_view needle, std::size_t from) const;
  // Heap bytes the keys take: the buffer and its offsets.
  std::size_t bytes() const { return text_.capacity() + starts_.capacity() * sizeof(std::size_t); }

 private:
  // The key that holds byte `at` of the buffer, looked for from key `from` on.
  std::size_t key_at(std::size_t at, std::size_t from) const;

  std::string text_;
  // Where each key starts in `text_`, ascending, then text_.size().
  std::vector<std::size_t> starts_;
};

}  // namespace sorvane::scan
