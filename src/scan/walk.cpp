#include "scan/walk.h"

#include <algorithm>
#include <chrono>
#include <iterator>

#include "base/ascii.h"
#include "base/saturating.h"
#include "base/utf8.h"
#include "platform/process.h"
#include "platform/threads.h"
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

// The items of a walk kept as a list. They are made in chunks of a fixed size and moved into
// one list of the exact length at the end, each chunk freed once moved: a list grown by
// doubling would hold its old and new storage at once, half again the list's size on top of it.
class ItemList final : public ItemSink {
 public:
  void take(const WalkedItem& item) override {
    if (chunks_.empty() || chunks_.back().size() == chunk_items) {
      // The first chunk grows as a small walk needs; later ones are whole at once.
      const bool first = chunks_.empty();
      chunks_.emplace_back();
      if (!first) chunks_.back().reserve(chunk_items);
    }
    chunks_.back().push_back(ScanItem{std::string(item.path), item.size, item.size, false, item.cat});
    if (!saw_backup_marker_) saw_backup_marker_ = backup_marker_bit(item.name) != 0;
  }

  // Without a single marker file among the items no folder can be a device backup, so the
  // pass over every path is saved.
  void finish(std::vector<ScanItem>& items, bool sorted) {
    gather_items(items);
    if (sorted && items.size() >= 2) sort_scan_items(items);
    if (saw_backup_marker_) mark_device_backups(items);
  }

 private:
  static constexpr std::size_t chunk_items = 1 << 16;

  // A walk of one chunk's items (most walks) hands the chunk over as it is.
  void gather_items(std::vector<ScanItem>& items) {
    if (chunks_.size() == 1) {
      items = std::move(chunks_.front());
      chunks_.clear();
      return;
    }
    std::size_t count = 0;
    for (const std::vector<ScanItem>& chunk : chunks_) count += chunk.size();
    items.reserve(count);
    for (std::vector<ScanItem>& chunk : chunks_) {
      std::move(chunk.begin(), chunk.end(), std::back_inserter(items));
      std::vector<ScanItem>().swap(chunk);
    }
    chunks_.clear();
  }

  std::vector<std::vector<ScanItem>> chunks_;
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
                                   WalkProgress& progress, platform::FileSystem& fs, bool sorted) {
  ItemList list;
  auto walked = walk_storage_into(root, depth_limit, progress, list, fs);
  if (!walked) return walked.error();
  WalkOutcome outcome = std::move(walked->outcome);
  list.finish(outcome.items, sorted);
  return outcome;
}

}  // namespace

WalkProgress& no_progress() {
  static NoProgress sink;
  return sink;
}

platform::Result<WalkOutcome> walk_storage(const std::string& root, std::optional<std::size_t> depth_limit,
                                           WalkProgress& progress, platform::FileSystem& fs) {
  return walk(root, depth_limit, progress, fs, true);
}

platform::Result<WalkOutcome> walk_storage_in_listing_order(const std::string& root,
                                                            std::optional<std::size_t> depth_limit,
                                                            WalkProgress& progress, platform::FileSystem& fs) {
  return walk(root, depth_limit, progress, fs, false);
}

namespace {

using ItemIter = std::vector<ScanItem>::iterator;

// Parts shorter than this are sorted on the thread that holds them.
constexpr std::ptrdiff_t parallel_sort_part = 16384;
// Four levels of splitting: up to sixteen parts sorted at once.
constexpr int parallel_sort_depth = 4;
// std::sort recurses about twice the logarithm of the part's length deep, in small frames.
constexpr std::size_t sort_stack = 128 * 1024;

bool larger_item(const ScanItem& a, const ScanItem& b) { return a.size > b.size; }

// Splits the range into the items larger than a median-of-three pivot, those equal to it and
// those smaller, then sorts the two outer parts, one on a new thread. The splits are the first
// steps a quicksort takes anyway, so nothing is done twice.
void sort_in_parts(ItemIter first, ItemIter last, int depth) {
  if (depth == 0 || last - first < parallel_sort_part) {
    std::sort(first, last, larger_item);
    return;
  }
  uint64_t a = first->size, b = first[(last - first) / 2].size, c = (last - 1)->size;
  if (a > b) std::swap(a, b);
  if (b > c) std::swap(b, c);
  if (a > b) std::swap(a, b);
  const uint64_t pivot = b;
  const ItemIter equal = std::partition(first, last, [pivot](const ScanItem& i) { return i.size > pivot; });
  const ItemIter smaller = std::partition(equal, last, [pivot](const ScanItem& i) { return i.size == pivot; });
  auto larger_part = platform::Thread::start(sort_stack, [=] { sort_in_parts(first, equal, depth - 1); });
  if (!larger_part) sort_in_parts(first, equal, 0);  // no thread to be had: sort here
  sort_in_parts(smaller, last, depth - 1);
  if (larger_part) larger_part->join();
}

}  // namespace

void sort_scan_items(std::vector<ScanItem>& items) {
  const auto larger = [](const ScanItem& a, const ScanItem& b) { return a.size > b.size; };
  if (items.size() <= 20) {
    // Insertion keeps equal sizes in listing order, which a one-folder listing shows as it is.
    for (std::size_t i = 1; i < items.size(); ++i) {
      for (std::size_t j = i; j > 0 && larger(items[j], items[j - 1]); --j) std::swap(items[j], items[j - 1]);
    }
    return;
  }
  sort_in_parts(items.begin(), items.end(), parallel_sort_depth);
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
