#include "scan/walk.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <iterator>
#include <utility>

#include "base/ascii.h"
#include "base/saturating.h"
#include "base/utf8.h"
#include "platform/process.h"
#include "runtime/pools.h"
#include "scan/category.h"
#include "scan/tree_walker.h"

namespace sorvane::scan {
namespace {

uint8_t backup_marker_bit(std::string_view name) {
  if (name == "Info.plist") return 4;
  if (name == "Manifest.plist") return 2;
  if (name == "Manifest.db") return 1;
  return 0;
}

class NoProgress final : public WalkProgress {
 public:
  void progress(uint64_t, uint64_t) override {}
};

// Size classes, largest sizes first: a size's highest set bit and the two bits below it (sizes
// below 4 a class each), four classes to each doubling, so that the classes follow the sizes'
// spread over many orders of magnitude and no class holds most of a real tree.
constexpr std::size_t size_class_count = 63 * 4;

std::size_t size_class(uint64_t size) {
  std::size_t rank = size;
  if (size >= 4) {
    const int bits = std::bit_width(size);
    rank = static_cast<std::size_t>(bits - 2) * 4 + static_cast<std::size_t>((size >> (bits - 3)) & 3);
  }
  return size_class_count - 1 - rank;
}

// Lists shorter than this are ordered on the calling thread alone.
constexpr std::size_t parallel_sort_items = 16384;
// At most this many threads order the size classes of one list.
constexpr unsigned most_sort_threads = 8;

// Runs `work(i)` for every i below `count`: on the calling thread alone, or when `parallel` on
// it and the hand-off pool, one taker a usable core up to a bound.
template <class Work>
void for_each_index(std::size_t count, bool parallel, Work&& work) {
  std::atomic<std::size_t> next{0};
  const unsigned takers = parallel ? std::clamp(platform::usable_cores(), 1u, most_sort_threads) : 1u;
  run_parts(takers, [&](std::size_t) {
    for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) work(i);
  });
}

// Items kept as a list, in chunks moved into one list of the exact length at the end, each chunk
// freed once moved: a list grown by doubling would hold its old and new storage at once, half
// again the list's size on top of it. Kept to be sorted, the chunks are per size class. Each
// class's order is then worked out from its sizes alone, and every item moves once, straight to
// its place, the classes side by side on a few threads both times: sorting the items themselves
// moved each one some twenty times, and cost twice what the order and the move do together.
class ChunkedItems {
 public:
  explicit ChunkedItems(bool sorted) : classes_(sorted ? size_class_count : 1) {}

  void add(ScanItem&& item) {
    std::vector<std::vector<ScanItem>>& chunks = classes_[classes_.size() == 1 ? 0 : size_class(item.size)];
    if (chunks.empty() || chunks.back().size() == chunks.back().capacity()) {
      // Each chunk whole at once, twice the size of the one before up to a fixed size, so that
      // no item moves while the walk runs and a small class stays small.
      const std::size_t size = chunks.empty() ? first_chunk_items : std::min(2 * chunks.back().size(), chunk_items);
      chunks.emplace_back().reserve(size);
    }
    chunks.back().push_back(std::move(item));
  }

  // Moves every item into `items` (empty): when kept to be sorted, by size, largest first, equal
  // sizes in the order they came. The items of a single chunk in walk order are handed over as
  // they lie.
  void finish(std::vector<ScanItem>& items) {
    std::size_t total = 0;
    for (const auto& chunks : classes_) total += item_count(chunks);
    if (classes_.size() == 1 && classes_[0].size() == 1) {
      items = std::move(classes_[0][0]);
    } else if (classes_.size() == 1) {
      // In walk order: one chunk after another, each freed once moved, so that the list and the
      // chunks together hold little more than the items once.
      items.reserve(total);
      for (std::vector<ScanItem>& chunk : classes_[0]) {
        std::move(chunk.begin(), chunk.end(), std::back_inserter(items));
        std::vector<ScanItem>().swap(chunk);
      }
    } else if (total > 0) {
      finish_sorted(items, total);
    }
    classes_.clear();
  }

 private:
  static constexpr std::size_t first_chunk_items = 256;
  static constexpr std::size_t chunk_items = 1 << 16;
  // Up to this many items a class is ordered by insertion.
  static constexpr std::size_t insertion_order_items = 32;
  static constexpr int radix_bits = 11;
  // The list's pages are made ready in slices of this many bytes, and filled in stretches of
  // classes that hold at least this many more.
  static constexpr std::size_t slice_bytes = std::size_t{1} << 21;
  static constexpr std::size_t stretch_bytes = std::size_t{16} << 20;
  // How many items ahead a move in class order asks for the item it will take.
  static constexpr std::size_t item_prefetch_distance = 16;

  // The classes' orders are worked out side by side. The list is then filled a stretch of
  // classes at a time: the stretch's pages are made ready in slices side by side (filled in one
  // call they cost less than a fault at each first write), its classes move side by side, each
  // to its own place, and their chunks are freed, so that the list and the chunks together hold
  // little more than the items once.
  void finish_sorted(std::vector<ScanItem>& items, std::size_t total) {
    const bool parallel = total >= parallel_sort_items;
    std::vector<std::vector<uint32_t>> orders(classes_.size());
    for_each_index(classes_.size(), parallel, [&](std::size_t c) { orders[c] = size_order(classes_[c]); });
    items.reserve(total);
    auto* const storage = reinterpret_cast<char*>(items.data());
    constexpr std::size_t stretch_items = stretch_bytes / sizeof(ScanItem);
    for (std::size_t first = 0; first < classes_.size();) {
      const std::size_t from = items.size();
      std::size_t to = from;
      std::vector<std::size_t> starts;
      for (std::size_t c = first; c < classes_.size() && (c == first || to - from < stretch_items); ++c)
        starts.push_back(std::exchange(to, to + item_count(classes_[c])));
      if (parallel) {
        const std::size_t begin = from * sizeof(ScanItem), end = to * sizeof(ScanItem);
        for_each_index((end - begin + slice_bytes - 1) / slice_bytes, true, [&](std::size_t i) {
          const std::size_t at = begin + i * slice_bytes;
          platform::prepare_for_writing(storage + at, std::min(slice_bytes, end - at));
        });
      }
      items.resize(to);
      for_each_index(starts.size(), parallel, [&](std::size_t k) {
        move_class(classes_[first + k], orders[first + k], items.data() + starts[k]);
        std::vector<std::vector<ScanItem>>().swap(classes_[first + k]);
      });
      first += starts.size();
    }
  }

  static std::size_t item_count(const std::vector<std::vector<ScanItem>>& chunks) {
    std::size_t count = 0;
    for (const std::vector<ScanItem>& chunk : chunks) count += chunk.size();
    return count;
  }

  // The order of one class's items, as their indexes in the order they came: by size, largest
  // first, equal sizes in the order they came. Empty when they already lie in that order. A
  // class's sizes share their highest bits, so a radix sort on the bits that differ takes a few
  // passes over the sizes.
  static std::vector<uint32_t> size_order(const std::vector<std::vector<ScanItem>>& chunks) {
    struct Key {
      uint64_t size;
      uint32_t index;
    };
    std::vector<Key> keys;
    keys.reserve(item_count(chunks));
    uint64_t lowest = UINT64_MAX;
    uint64_t highest = 0;
    bool in_order = true;
    for (const std::vector<ScanItem>& chunk : chunks) {
      for (const ScanItem& item : chunk) {
        if (!keys.empty() && keys.back().size < item.size) in_order = false;
        lowest = std::min(lowest, item.size);
        highest = std::max(highest, item.size);
        keys.push_back({item.size, static_cast<uint32_t>(keys.size())});
      }
    }
    if (in_order) return {};
    if (keys.size() <= insertion_order_items) {
      for (std::size_t i = 1; i < keys.size(); ++i) {
        for (std::size_t j = i; j > 0 && keys[j - 1].size < keys[j].size; --j) std::swap(keys[j], keys[j - 1]);
      }
    } else {
      // Lowest digit first, each pass keeping the order of equal digits; the digits of the
      // complement put the larger sizes first.
      std::vector<Key> moved(keys.size());
      std::vector<std::size_t> start(std::size_t{1} << radix_bits);
      const int bits = static_cast<int>(std::bit_width(lowest ^ highest));
      for (int shift = 0; shift < bits; shift += radix_bits) {
        const auto digit = [shift](const Key& key) {
          return static_cast<std::size_t>((~key.size >> shift) & ((uint64_t{1} << radix_bits) - 1));
        };
        std::fill(start.begin(), start.end(), 0);
        for (const Key& key : keys) ++start[digit(key)];
        std::size_t first = 0;
        for (std::size_t& s : start) first += std::exchange(s, first);
        for (const Key& key : keys) moved[start[digit(key)]++] = key;
        keys.swap(moved);
      }
    }
    std::vector<uint32_t> order(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) order[i] = keys[i].index;
    return order;
  }

  // Moves the items of one class to `to` onward in `order` (as size_order gives it; empty for the
  // order they lie in).
  static void move_class(std::vector<std::vector<ScanItem>>& chunks, const std::vector<uint32_t>& order, ScanItem* to) {
    if (order.empty()) {
      for (std::vector<ScanItem>& chunk : chunks) to = std::move(chunk.begin(), chunk.end(), to);
      return;
    }
    std::vector<ScanItem*> at;
    at.reserve(order.size());
    for (std::vector<ScanItem>& chunk : chunks) {
      for (ScanItem& item : chunk) at.push_back(&item);
    }
    // In size order the items lie scattered over the class's chunks; fetching ahead hides most
    // of the misses.
    for (std::size_t k = 0; k < order.size(); ++k) {
      if (k + item_prefetch_distance < order.size()) __builtin_prefetch(at[order[k + item_prefetch_distance]]);
      to[k] = std::move(*at[order[k]]);
    }
  }

  // Chunks per size class, or one list of chunks in the order the items came.
  std::vector<std::vector<std::vector<ScanItem>>> classes_;
};

// The items of a walk as a list, in walk order or sorted by size, and whether a device-backup
// marker file is among them.
class ItemList final : public ItemSink {
 public:
  // With `fold`, the items are also folded into it as they come.
  explicit ItemList(bool sorted, std::optional<FolderFold> fold = std::nullopt)
      : items_(sorted), fold_(std::move(fold)) {}

  void take(const WalkedItem& item) override {
    ScanItem made{paths_.make(item.path), item.size, item.size, false, item.cat};
    if (fold_) fold_->add(made);
    items_.add(std::move(made));
    if (!saw_backup_marker_) saw_backup_marker_ = backup_marker_bit(item.name) != 0;
  }

  // Without a single marker file among the items no folder can be a device backup, so the
  // pass over every path is saved. Relabelled items no longer match the fold's sums.
  void finish(std::vector<ScanItem>& items) {
    items_.finish(items);
    if (saw_backup_marker_) {
      mark_device_backups(items);
      fold_.reset();
    }
  }

  std::optional<FolderFold> take_fold() { return std::move(fold_); }

 private:
  ChunkedItems items_;
  PathArena paths_;
  std::optional<FolderFold> fold_;
  bool saw_backup_marker_ = false;
};

// The counts of one walk as its entries come in, in the order of checks every caller relies
// on: walk error, unreadable metadata, link or placeholder, folder or empty file, path that is
// not Unicode text, and only then a scan item, handed to the sink.
class WalkTally {
 public:
  explicit WalkTally(ItemSink& sink) : sink_(sink) {}

  void take(TreeWalker& walker) {
    if (walker.is_error()) return walk_error(walker.path());
    const auto& metadata = walker.metadata();
    if (!metadata) {
      ++outcome_.errors;
      ++outcome_.skipped;
      return;
    }
    const platform::Metadata& m = *metadata;
    if (platform::is_link_or_placeholder(m.attributes)) {
      ++outcome_.skipped;
      // A placeholder folder would otherwise be entered (a link never is): keep out of it.
      if (m.is_directory()) walker.skip_current_dir();
      return;
    }
    // A mount point inside the tree counts like the junction it would be on Windows.
    if (walker.is_mount_point()) {
      ++outcome_.skipped;
      return;
    }
    if (m.is_directory() || m.length == 0) return;
    if (!walker.path_is_unicode()) {
      ++outcome_.skipped;
      return;
    }
    const std::string& path = walker.path();
    const std::string_view name = walker.name();
    sink_.take(WalkedItem{path, name, m.length, categories_.of(path, path.size() - name.size()), walker.depth()});
    ++files_;
    bytes_ = saturating_add(bytes_, m.length);
  }

  uint64_t files() const { return files_; }
  uint64_t bytes() const { return bytes_; }

  WalkOutcome finish(const std::string& root) && {
    outcome_.root = lossy_utf8(root);
    return std::move(outcome_);
  }

 private:
  void walk_error(const std::string& path) {
    ++outcome_.errors;
    ++outcome_.skipped;
    if (outcome_.denied.size() < denied_limit) outcome_.denied.push_back(lossy_utf8(path));
  }

  ItemSink& sink_;
  WalkOutcome outcome_;
  CategoryRules categories_;
  uint64_t files_ = 0;
  uint64_t bytes_ = 0;
};

// Reports the counts reached before the current entry once more than 200 whole milliseconds
// have passed since the last report (or the start), then starts the next interval. The clock is
// asked at every entry, so the cheap one is read first: it never runs ahead, so while it shows
// less than the last 20 ms of the interval gone the interval cannot be over yet, and only then is
// the precise clock read to decide.
class ProgressThrottle {
 public:
  explicit ProgressThrottle(WalkProgress& sink) : sink_(sink) {}

  void before_entry(const WalkTally& tally) {
    if (platform::cheap_clock_now() - last_cheap_ < interval - precise_part) return;
    const Clock::time_point now = Clock::now();
    if (std::chrono::duration_cast<std::chrono::milliseconds>(now - last_) <= interval) return;
    last_ = now;
    last_cheap_ = now.time_since_epoch();
    sink_.progress(tally.files(), tally.bytes());
  }

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds interval{200};
  static constexpr std::chrono::milliseconds precise_part{20};
  WalkProgress& sink_;
  Clock::time_point last_ = Clock::now();
  std::chrono::nanoseconds last_cheap_ = last_.time_since_epoch();
};

}  // namespace

bool larger_item(const ScanItem& a, const ScanItem& b) { return a.size > b.size; }

platform::Result<StreamedWalk> walk_storage_into(const std::string& root, std::optional<std::size_t> depth_limit,
                                                 WalkProgress& progress, ItemSink& sink, platform::FileSystem& fs) {
  TreeWalker walker(fs, root, depth_limit, platform::path_separator, platform::ListingFields::walk);
  WalkTally tally(sink);
  ProgressThrottle throttle(progress);
  while (walker.next()) {
    if (progress.cancelled()) return platform::Error{platform::ErrorKind::cancelled, std::string(scan_cancelled_text)};
    throttle.before_entry(tally);
    tally.take(walker);
  }
  const uint64_t files = tally.files();
  return StreamedWalk{std::move(tally).finish(root), files};
}

namespace {

platform::Result<WalkOutcome> walk(const std::string& root, std::optional<std::size_t> depth_limit,
                                   WalkProgress& progress, platform::FileSystem& fs, ItemList& list) {
  auto walked = walk_storage_into(root, depth_limit, progress, list, fs);
  if (!walked) return walked.error();
  WalkOutcome outcome = std::move(walked->outcome);
  list.finish(outcome.items);
  return outcome;
}

}  // namespace

WalkProgress& no_progress() {
  static NoProgress sink;
  return sink;
}

platform::Result<WalkOutcome> walk_storage(const std::string& root, std::optional<std::size_t> depth_limit,
                                           WalkProgress& progress, platform::FileSystem& fs) {
  ItemList list(true);
  return walk(root, depth_limit, progress, fs, list);
}

platform::Result<FoldedWalk> walk_storage_folded(const std::string& root, WalkProgress& progress,
                                                 platform::FileSystem& fs) {
  // The outcome's root is this same text.
  ItemList list(true, FolderFold(lossy_utf8(root)));
  auto walked = walk(root, std::nullopt, progress, fs, list);
  if (!walked) return walked.error();
  return FoldedWalk{std::move(walked.value()), list.take_fold()};
}

platform::Result<WalkOutcome> walk_storage_in_listing_order(const std::string& root,
                                                            std::optional<std::size_t> depth_limit,
                                                            WalkProgress& progress, platform::FileSystem& fs) {
  ItemList list(false);
  return walk(root, depth_limit, progress, fs, list);
}

void sort_scan_items(std::vector<ScanItem>& items) {
  ChunkedItems classes(true);
  for (ScanItem& item : items) classes.add(std::move(item));
  std::vector<ScanItem>().swap(items);
  classes.finish(items);
}

bool is_backup_marker_name(std::string_view name) { return backup_marker_bit(name) != 0; }

void note_backup_marker(DeviceBackupFolders& folders, std::string_view path, Category cat, char separator) {
  if (cat == Category::ios_backups) return;
  const auto cut = path.rfind(separator);
  if (cut == std::string_view::npos) return;
  const uint8_t bit = backup_marker_bit(path.substr(cut + 1));
  if (bit != 0) folders[std::string(path.substr(0, cut))] |= bit;
}

void mark_device_backups(std::vector<ScanItem>& items, char separator) {
  DeviceBackupFolders folders;
  for (const ScanItem& item : items) note_backup_marker(folders, item.path, item.cat, separator);
  relabel_inside(items, backup_folder_set(folders, separator));
}

void relabel_inside(std::vector<ScanItem>& items, const std::vector<std::string>& prefixes) {
  if (prefixes.empty()) return;
  for (ScanItem& item : items) {
    for (const std::string& prefix : prefixes) {
      if (item.path.starts_with(prefix)) {
        item.cat = Category::ios_backups;
        break;
      }
    }
  }
}

std::vector<std::string> backup_folder_set(const DeviceBackupFolders& folders, char separator) {
  std::vector<std::string> prefixes;
  for (const auto& [folder, mask] : folders) {
    if (is_complete_backup_folder(folder, mask, separator)) prefixes.push_back(folder + separator);
  }
  return prefixes;
}

bool is_complete_backup_folder(std::string_view folder, uint8_t mask, char separator) {
  if (mask != 7) return false;
  std::size_t start = 0;
  for (;;) {
    const auto end = folder.find(separator, start);
    const auto component = folder.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (equals_ascii_case_insensitive(component, "Ostrel.Versions")) return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

}  // namespace sorvane::scan
