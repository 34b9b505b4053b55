#include "scan/search_keys.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/ascii.h"
#include "runtime/pools.h"
#include "scan/preview.h"
#include "scan/text.h"

namespace sorvane::scan {
namespace {

// Parts of about this many items or more (at most eight).
constexpr std::size_t min_part_items = 65'536;

}  // namespace

std::size_t SearchKeys::default_part_items(std::size_t count) { return part_length(count, min_part_items); }

// Reading the scattered paths and touching the fresh buffers is most of the cost, and both go
// faster on several threads at once: the parts after the first go to the hand-off pool, the pool
// for work handed on while a lock is held, and this thread builds the first.
SearchKeys::SearchKeys(const std::vector<ScanItem>& items, std::size_t part_items)
    : size_(items.size()), part_items_(std::max<std::size_t>(part_items, 1)) {
  const std::size_t count = (size_ + part_items_ - 1) / part_items_;
  std::vector<std::optional<Part>> built(count);
  run_parts(count,
            [&](std::size_t p) { built[p].emplace(items, p * part_items_, std::min(size_, (p + 1) * part_items_)); });
  parts_.reserve(count);
  for (auto& part : built) parts_.push_back(std::move(*part));
}

bool SearchKeys::holds(std::size_t index, std::string_view needle) const {
  return find_bytes(key(index), needle) != std::string_view::npos;
}

std::size_t SearchKeys::next_holding(std::string_view needle, std::size_t from) const {
  for (std::size_t p = from / part_items_; p < parts_.size(); ++p) {
    const std::size_t first = p * part_items_;
    const std::size_t found = parts_[p].next_holding(needle, from > first ? from - first : 0);
    if (found < parts_[p].size()) return first + found;
  }
  return size_;
}

std::size_t SearchKeys::bytes() const {
  std::size_t total = parts_.capacity() * sizeof(Part);
  for (const Part& part : parts_) total += part.bytes();
  return total;
}

SearchKeys::Part::Part(const std::vector<ScanItem>& items, std::size_t first, std::size_t end) {
  // Lower-casing keeps the length of almost every path, so the sum of the lengths is the size but
  // for a few bytes; growing past it once doubles the buffer, which is given back below.
  std::size_t total = end - first;
  for (std::size_t i = first; i < end; ++i) total += items[i].path.size();
  text_.reserve(total);
  starts_.reserve(end - first + 1);
  // An ASCII path is lowered straight into the buffer as it is read (its full mapping is the
  // ASCII one); only a path with other bytes goes through the full mapping and a copy.
  std::string lowered;
  for (std::size_t i = first; i < end; ++i) {
    if (i + path_prefetch_distance < end) prefetch_path(items[i + path_prefetch_distance], SIZE_MAX);
    starts_.push_back(text_.size());
    if (!ascii_lower_append(items[i].path, text_)) {
      unicode_lower(items[i].path, lowered);
      text_ += lowered;
    }
    text_ += '\0';
  }
  starts_.push_back(text_.size());
  if (text_.capacity() - text_.size() > text_.size() / 8) text_.shrink_to_fit();
}

std::size_t SearchKeys::Part::next_holding(std::string_view needle, std::size_t from) const {
  const std::size_t count = size();
  const std::string_view text(text_);
  for (std::size_t index = from; index < count;) {
    const std::size_t hit = find_bytes(text.substr(starts_[index]), needle);
    if (hit == std::string_view::npos) return count;
    const std::size_t at = starts_[index] + hit;
    index = key_at(at, index);
    // The key ends at its separator, one byte before the next key starts.
    if (at + needle.size() < starts_[index + 1]) return index;
    // A later start in the same key would run past its end too.
    ++index;
  }
  return count;
}

// Hits of a search usually fall a few keys after the last one, so the range is widened from
// `from` by doubling before it is halved.
std::size_t SearchKeys::Part::key_at(std::size_t at, std::size_t from) const {
  std::size_t low = from;
  std::size_t width = 1;
  while (low + width < starts_.size() && starts_[low + width] <= at) {
    low += width;
    width *= 2;
  }
  const auto end = starts_.begin() + static_cast<std::ptrdiff_t>(std::min(low + width, starts_.size()));
  return static_cast<std::size_t>(std::upper_bound(starts_.begin() + static_cast<std::ptrdiff_t>(low), end, at) -
                                  starts_.begin()) -
         1;
}

}  // namespace sorvane::scan
