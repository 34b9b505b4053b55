#pragma once
// The search keys of one item list: every path lower-cased once and laid out in a few large
// buffers in list order, so that a search reads them in sequential passes instead of visiting
// each path's text where it lies on the heap (in size order, scattered).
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
  // each followed by a '\0', which no path holds. The list is cut into parts of `part_items`
  // items (by default a size that gives a large list a few parts), built side by side on the
  // hand-off pool while this thread builds the first. Waits for every part; throws what a part's
  // build threw (out of memory). The caller holds the lock guarding `items`.
  explicit SearchKeys(const std::vector<ScanItem>& items) : SearchKeys(items, default_part_items(items.size())) {}
  SearchKeys(const std::vector<ScanItem>& items, std::size_t part_items);

  // How many keys there are: the size of the list they were built from.
  std::size_t size() const { return size_; }
  // The lowered path of item `index`, without its separator.
  std::string_view key(std::size_t index) const { return parts_[index / part_items_].key(index % part_items_); }
  // True when the key of item `index` holds `needle`. Pure.
  bool holds(std::size_t index, std::string_view needle) const;
  // The index of the first item at or after `from` whose key holds `needle` (every key holds an
  // empty needle); size() when there is none. A needle that would only match across the end of a
  // key matches nothing. Pure.
  std::size_t next_holding(std::string_view needle, std::size_t from) const;
  // Heap bytes the keys take: the buffers and their offsets.
  std::size_t bytes() const;

  // The part size of a list of `count` items: at most eight parts, none under 65,536 items.
  static std::size_t default_part_items(std::size_t count);

 private:
  // The keys of consecutive items in one buffer.
  class Part {
   public:
    Part(const std::vector<ScanItem>& items, std::size_t first, std::size_t end);
    std::size_t size() const { return starts_.size() - 1; }
    std::string_view key(std::size_t index) const {
      return std::string_view(text_).substr(starts_[index], starts_[index + 1] - starts_[index] - 1);
    }
    std::size_t next_holding(std::string_view needle, std::size_t from) const;
    std::size_t bytes() const { return text_.capacity() + starts_.capacity() * sizeof(std::size_t); }

   private:
    // The key that holds byte `at` of the buffer, looked for from key `from` on.
    std::size_t key_at(std::size_t at, std::size_t from) const;

    std::string text_;
    // Where each key starts in `text_`, ascending, then text_.size().
    std::vector<std::size_t> starts_;
  };

  std::size_t size_ = 0;
  std::size_t part_items_ = 1;
  std::vector<Part> parts_;
};

}  // namespace sorvane::scan
