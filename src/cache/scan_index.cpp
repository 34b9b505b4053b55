#include "cache/scan_index.h"

#include <algorithm>
#include <deque>
#include <exception>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <thread>

#include "cache/gzip.h"
#include "cache/index_lines.h"
#include "platform/files.h"
#include "platform/metadata.h"
#include "platform/paths.h"
#include "platform/pause_testing.h"
#include "platform/sha256.h"
#include "runtime/flags.h"
#include "runtime/pools.h"
#include "scan/category.h"
#include "scan/preview.h"
#include "scan/walk.h"

namespace sorvane::cache {
namespace {

using platform::Error;
using platform::ErrorKind;
using platform::Result;

constexpr std::string_view current_prefix = "scan-v2-";
constexpr std::string_view current_suffix = ".gz";
constexpr std::string_view system_data_root = "/System/Volumes/Data";
constexpr int compression_level = 1;
constexpr std::size_t piece_entries = 2 * cancel_stride;
constexpr std::size_t preceding_bytes = 32 * 1024;
// The restore's blocks of entry lines, and how many are parsed at once. Parsing a block takes about
// twice as long as inflating it: with blocks of 1 MiB a cache of a few MiB was mostly parsed after
// the inflate had ended, four or five parsers at most; at 256 KiB it spreads over the parsers
// while it inflates.
constexpr std::size_t block_bytes = std::size_t{1} << 18;
const std::size_t max_blocks_in_flight = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 16);

Error cancelled() { return Error{ErrorKind::cancelled, "Scan cancelled", 0}; }
Error invalid_data(std::string text) { return Error{ErrorKind::invalid_input, std::move(text), 0}; }

void create_private_folder(const std::string& folder) {
  std::error_code ec;
  std::filesystem::create_directories(platform::parent_path(folder), ec);
  (void)platform::ensure_private_folder(folder);
}

// The temporary files of earlier versions: ".scan-index.<random>.tmp".
bool is_older_temp_name(std::string_view name) { return name.starts_with(".scan-index.") && name.ends_with(".tmp"); }

bool is_cache_name(std::string_view name) {
  if (name == legacy_index_name) return true;
  return name.size() >= current_prefix.size() + current_suffix.size() && name.starts_with(current_prefix) &&
         name.ends_with(current_suffix);
}

bool is_listable_file(const platform::Metadata& meta) {
  if (meta.is_directory()) return false;
  const bool surrogate = (meta.attributes & platform::attr::reparse_point) != 0 &&
                         (meta.reparse_tag & platform::reparse_tag_name_surrogate_bit) != 0;
  return !surrogate;
}

Result<GzipLineReader> open_index(const std::string& file) {
  auto handle = platform::open_user_file(file);
  if (!handle) return handle.error();
  return GzipLineReader::open(std::move(*handle));
}

// A gzip member ends with its decompressed length modulo 2^32. A file whose bound is below 2^32
// must decompress to exactly that length, so a larger claim is refused before anything is read
// and the stream is stopped as soon as it passes the claim: memory stays within the claim.
Result<uint64_t> restore_bound(const platform::FileHandle& handle) {
  auto meta = handle.metadata();
  if (!meta) return meta.error();
  const uint64_t size = meta->length;
  const uint64_t bound = size > UINT64_MAX / max_expansion ? UINT64_MAX : size * max_expansion;
  if (size < 18 || bound > UINT32_MAX) return bound;  // 18: the smallest gzip member
  unsigned char trailer[4];
  auto n = handle.read_at(trailer, sizeof trailer, size - sizeof trailer);
  if (!n) return n.error();
  if (*n != sizeof trailer) return invalid_data("the file changed while it was read");
  const uint64_t claimed =
      uint64_t(trailer[0]) | uint64_t(trailer[1]) << 8 | uint64_t(trailer[2]) << 16 | uint64_t(trailer[3]) << 24;
  if (claimed > bound) return invalid_data("the file says it expands past its bound");
  return claimed;
}

Result<GzipLineReader> open_bounded_index(const std::string& file) {
  auto handle = platform::open_user_file(file);
  if (!handle) return handle.error();
  auto bound = restore_bound(*handle);
  if (!bound) return bound.error();
  auto reader = GzipLineReader::open(std::move(*handle));
  if (reader) reader->limit_total(*bound);
  return reader;
}

std::optional<ScanIndexHeader> read_listed_header(const std::string& file) {
  auto reader = open_index(file);
  if (!reader) return std::nullopt;
  std::string line;
  auto got = reader->next_line(line, max_line_bytes);
  if (!got || !*got) return std::nullopt;
  return parse_header_line(line);
}

// The first file of a root makes its entry; a later one replaces it when newer, or when
// equally new and not the older-format file.
void gather(std::map<std::string, SavedScan>& by_root, SavedScan scan, bool legacy) {
  auto [it, inserted] = by_root.try_emplace(scan.root, scan);
  if (inserted) return;
  if (scan.stamp > it->second.stamp || (scan.stamp == it->second.stamp && !legacy)) it->second = std::move(scan);
}

// The text of entries [begin, end), after the header line when `begin` is 0.
std::string entries_text(const scan::WalkOutcome& outcome, const std::string& header, std::size_t begin,
                         std::size_t end) {
  std::size_t estimate = begin == 0 ? header.size() : 0;
  for (std::size_t i = begin; i < end; ++i) estimate += outcome.items[i].path.size() + 48;
  std::string text;
  text.reserve(estimate);
  if (begin == 0) text = header;
  // The paths lie scattered over the heap in size order; each is fetched ahead of its turn.
  for (std::size_t i = begin; i < end; ++i) {
    if (i + scan::path_prefetch_distance < end)
      scan::prefetch_path(outcome.items[i + scan::path_prefetch_distance], SIZE_MAX);
    const auto& item = outcome.items[i];
    append_entry_line(text, item.path, item.size, item.logical);
  }
  return text;
}

// At least the 32 KiB of text that come before entry `begin` (all of it near the start).
std::string text_before(const scan::WalkOutcome& outcome, const std::string& header, std::size_t begin) {
  if (begin == 0) return {};
  std::size_t from = begin;
  std::size_t bytes = 0;
  while (from > 0 && bytes < preceding_bytes) {
    --from;
    bytes += outcome.items[from].path.size() + 8;  // a lower bound of its line's length
  }
  return entries_text(outcome, header, from, begin);
}

// Each piece of the file (8,192 entries, about 1 MiB of text) is made and compressed on a worker; this thread
// only hands out the ranges, looking at the cancel flag at every 4,096th entry as it goes.
Result<void> write_index(GzipWriter& gz, const scan::WalkOutcome& outcome, uint64_t stamp,
                         const std::atomic<bool>& cancel) {
  // Shared with the queued makers: a cancel returns from here while pieces may still be made,
  // and the writer waits for them only when it is destroyed.
  auto header_line = std::make_shared<std::string>();
  append_header_line(*header_line, ScanIndexHeader{stamp, outcome.root, outcome.errors, outcome.skipped,
                                                   static_cast<uint64_t>(outcome.items.size())});
  const std::size_t count = outcome.items.size();
  std::size_t begin = 0;
  do {
    const std::size_t end = std::min(count, begin + piece_entries);
    for (std::size_t i = begin; i < end; i += cancel_stride)
      if (cancel.load(std::memory_order_relaxed)) return cancelled();
    auto queued = gz.add_piece([&outcome, header_line, begin, end] {
      return GzipWriter::PieceText{entries_text(outcome, *header_line, begin, end),
                                   text_before(outcome, *header_line, begin)};
    });
    if (!queued) return queued;
    begin = end;
  } while (begin < count);
  return gz.finish();
}

Result<SavedScan> pick_listed(const std::string& folder, const std::optional<std::string>& root, bool& none) {
  auto listed = list_saved_scans(folder);
  if (!listed) return listed.error();
  none = false;
  if (!root) {
    if (listed->empty()) {
      none = true;
      return SavedScan{};
    }
    return std::move(listed->front());
  }
  for (auto& scan : *listed)
    if (scan.root == *root) return std::move(scan);
  return Error{ErrorKind::not_found, "no saved scan for this location", 0};
}

Error line_too_long() { return invalid_data("line longer than " + std::to_string(max_line_bytes) + " bytes"); }

// Parses, checks and categorises the entry lines of one block in a single pass over each line,
// building each item with no allocation of its own. Looks at the cancel flag every 4,096 lines.
Result<void> read_block(std::string_view text, const ScanIndexHeader& header, std::vector<scan::ScanItem>& items,
                        bool& saw_marker, const std::atomic<bool>& cancel) {
  std::string scratch;
  ScanIndexEntryView entry;
  // No path is longer than its line, so one block of the text's length holds them all.
  scan::PathArena paths(text.size());
  for (std::size_t seen = 0; !text.empty(); ++seen) {
    if (seen % cancel_stride == 0 && cancel.load(std::memory_order_relaxed)) return cancelled();
    const std::size_t newline = text.find('\n');
    const bool ended = newline != std::string_view::npos;
    const std::string_view line = text.substr(0, ended ? newline : text.size());
    text.remove_prefix(ended ? newline + 1 : text.size());
    if (line.size() + (ended ? 1 : 0) > max_line_bytes) return line_too_long();
    // No block may hold more lines than the whole file should: stop before holding them.
    if (items.size() >= header.count) return invalid_data("more entries than the header's count");
    if (!parse_entry_view(line, scratch, entry)) return invalid_data("an entry line does not parse");
    if (entry.path.find('\0') != std::string_view::npos || has_parent_component(entry.path, platform::path_separator) ||
        !path_within_root(entry.path, header.root, platform::path_separator))
      return invalid_data("an entry lies outside the saved root");
    items.push_back(
        scan::ScanItem{paths.make(entry.path), entry.size, entry.logical, false, scan::storage_category(entry.path)});
    if (!saw_marker) {
      const std::size_t cut = entry.path.rfind(platform::path_separator);
      saw_marker = cut != std::string_view::npos && scan::is_backup_marker_name(entry.path.substr(cut + 1));
    }
  }
  return {};
}

// One block of entry lines on its way through a parser: the text, and what it gives.
struct BlockJob {
  GzipLineReader::LineBlock block;
  Result<void> status;
  std::vector<scan::ScanItem> items;
  bool saw_marker = false;
  TextCheck check;
};

// The items of the blocks taken so far, each block's own list until they are joined.
struct TakenItems {
  std::vector<std::vector<scan::ScanItem>> blocks;
  uint64_t count = 0;
  bool saw_marker = false;
  TextCheck check;  // of the blocks' text, in order

  // One list of the exact length, each block freed once moved: a list grown by doubling would
  // hold its old and new storage at once.
  std::vector<scan::ScanItem> join() {
    std::vector<scan::ScanItem> items;
    items.reserve(static_cast<std::size_t>(count));
    for (auto& block : blocks) {
      items.insert(items.end(), std::make_move_iterator(block.begin()), std::make_move_iterator(block.end()));
      std::vector<scan::ScanItem>().swap(block);
    }
    return items;
  }
};

// The blocks being parsed on the hand-off pool, oldest first, while this thread inflates the next
// ones. Results are taken in file order, so the first fault in the file is the one reported; at
// most `max_blocks_in_flight` blocks (about 256 KiB each) and their items are held at once.
class BlockParsers {
 public:
  BlockParsers(const ScanIndexHeader& header, const std::atomic<bool>& cancel) : header_(header), cancel_(cancel) {}
  BlockParsers(const BlockParsers&) = delete;
  BlockParsers& operator=(const BlockParsers&) = delete;
  // The parsers use the header and the flag: none may still run when this returns.
  ~BlockParsers() {
    for (auto& job : in_flight_) job.wait();
  }

  // A buffer for the next block: one a parser has finished with, when there is one.
  GzipLineReader::LineBlock spare_block() {
    if (spare_.empty()) return {};
    auto block = std::move(spare_.back());
    spare_.pop_back();
    return block;
  }

  // Queues the block; takes the oldest result into `taken` when enough blocks are in flight.
  Result<void> add(GzipLineReader::LineBlock block, TakenItems& taken) {
    auto job = std::make_shared<BlockJob>();
    job->block = std::move(block);
    auto promise = std::make_shared<std::promise<std::shared_ptr<BlockJob>>>();
    in_flight_.push_back(promise->get_future());
    handoff_pool().submit([job, promise, &header = header_, &cancel = cancel_] {
      try {
        job->check = TextCheck::of(job->block.text());
        job->status = read_block(job->block.text(), header, job->items, job->saw_marker, cancel);
        promise->set_value(job);
      } catch (...) {
        promise->set_exception(std::current_exception());
      }
    });
    if (in_flight_.size() < max_blocks_in_flight) return {};
    return take_oldest(taken);
  }

  // Takes every result still in flight, in order.
  Result<void> finish(TakenItems& taken) {
    while (!in_flight_.empty())
      if (auto took = take_oldest(taken); !took) return took;
    return {};
  }

 private:
  // The block leaves the queue before its result is taken, which throws when its parser failed.
  Result<void> take_oldest(TakenItems& taken) {
    auto oldest = std::move(in_flight_.front());
    in_flight_.pop_front();
    std::shared_ptr<BlockJob> job = oldest.get();
    spare_.push_back(std::move(job->block));
    if (!job->status) return job->status;
    taken.check.append(job->check);
    if (job->items.size() > header_.count - taken.count) return invalid_data("more entries than the header's count");
    taken.count += job->items.size();
    taken.saw_marker = taken.saw_marker || job->saw_marker;
    taken.blocks.push_back(std::move(job->items));
    return {};
  }

  const ScanIndexHeader& header_;
  const std::atomic<bool>& cancel_;
  std::deque<std::future<std::shared_ptr<BlockJob>>> in_flight_;
  std::vector<GzipLineReader::LineBlock> spare_;
};

// The entry lines after the header: this thread only inflates and cuts the text into blocks of
// whole lines; the parsers check them and build the items.
Result<TakenItems> read_entries(GzipLineReader& reader, const ScanIndexHeader& header,
                                const std::atomic<bool>& cancel) {
  TakenItems taken;
  BlockParsers parsers(header, cancel);
  for (;;) {
    if (cancel.load(std::memory_order_relaxed)) return cancelled();
    auto block = parsers.spare_block();
    auto got = reader.next_lines(block, block_bytes, max_line_bytes);
    if (!got) {
      // A fault in an earlier block comes first in the file.
      if (auto earlier = parsers.finish(taken); !earlier) return earlier.error();
      return got.error();
    }
    if (!*got) break;
    if (auto added = parsers.add(std::move(block), taken); !added) return added.error();
  }
  if (auto rest = parsers.finish(taken); !rest) return rest.error();
  if (auto checked = reader.verify_blocks(taken.check); !checked) return checked.error();
  if (taken.count != header.count) return invalid_data("fewer entries than the header's count");
  return taken;
}

// The components of a path one by one; empty and "." components are passed over.
class Components {
 public:
  Components(std::string_view path, char separator) : rest_(path), separator_(separator) {}
  bool next(std::string_view& out) {
    for (;;) {
      while (!rest_.empty() && rest_.front() == separator_) rest_.remove_prefix(1);
      if (rest_.empty()) return false;
      const auto end = std::min(rest_.find(separator_), rest_.size());
      out = rest_.substr(0, end);
      rest_.remove_prefix(end);
      if (out != ".") return true;
    }
  }

 private:
  std::string_view rest_;
  char separator_;
};

}  // namespace

std::string scan_index_name(std::string_view root) {
  const platform::Sha256Digest digest = platform::sha256(root);
  static constexpr char hex[] = "0123456789abcdef";
  std::string name(current_prefix);
  for (const unsigned char byte : digest) {
    name.push_back(hex[byte >> 4]);
    name.push_back(hex[byte & 0xF]);
  }
  name.append(current_suffix);
  return name;
}

// A process killed in a save may have left a named temporary file (on file systems without
// unnamed ones, or between the link and the rename; earlier versions always named theirs).
void remove_killed_saves(const std::string& folder) { platform::sweep_stale_temp_files(folder, is_older_temp_name); }

Result<void> save_scan_index(const std::string& folder, const scan::WalkOutcome& outcome, uint64_t stamp,
                             const std::atomic<bool>& cancel) {
  create_private_folder(folder);
  remove_killed_saves(folder);
  auto temp = platform::TempFile::create_in(folder);
  if (!temp) return temp.error();
  {
    auto gz = GzipWriter::create(temp->handle(), compression_level);
    if (!gz) return gz.error();
    if (auto written = write_index(*gz, outcome, stamp, cancel); !written) return written;
  }
#ifdef SORVANE_TEST_BUILD
  platform::testing_pause_point("scan index written");
#endif
  if (auto done = temp->finish(); !done) return done;
  if (cancel.load(std::memory_order_relaxed)) return cancelled();
  // The temporary file is removed by its destructor on every failed path above.
  return temp->commit_replace(platform::join_path(folder, scan_index_name(outcome.root)));
}

Json to_json(const SavedScan& saved) {
  return Json{{"root", saved.root}, {"stamp", saved.stamp}, {"count", saved.count}};
}

Result<std::vector<SavedScan>> list_saved_scans(const std::string& folder) {
  auto& fs = platform::native_file_system();
  if (!fs.metadata(folder)) return std::vector<SavedScan>{};
  auto dir = fs.open_directory(folder);
  if (!dir) return dir.error();
  std::map<std::string, SavedScan> by_root;
  for (;;) {
    auto next = (*dir)->next();
    if (!next) break;  // the listing cannot go past an entry it failed to read
    if (!*next) break;
    const platform::DirEntry& entry = **next;
    if (!is_cache_name(entry.name)) continue;
    if (!entry.metadata || !is_listable_file(*entry.metadata)) continue;
    const std::string file = platform::join_path(folder, entry.name);
    auto header = read_listed_header(file);
    if (!header) continue;
    const bool legacy = entry.name == legacy_index_name;
    if (!legacy && entry.name != scan_index_name(header->root)) continue;
    gather(by_root, SavedScan{std::move(header->root), header->stamp, header->count, file}, legacy);
  }
  std::vector<SavedScan> scans;
  scans.reserve(by_root.size());
  for (auto& [root, scan] : by_root) scans.push_back(std::move(scan));
  sort_saved_scans(scans);
  return scans;
}

void sort_saved_scans(std::vector<SavedScan>& scans) {
  std::stable_sort(scans.begin(), scans.end(), [](const SavedScan& a, const SavedScan& b) {
    const bool a_system = a.root == system_data_root;
    const bool b_system = b.root == system_data_root;
    if (a_system != b_system) return a_system;
    return a.stamp > b.stamp;
  });
}

Result<std::optional<LoadedScan>> load_saved_scan(const std::string& folder, const std::optional<std::string>& root,
                                                  const std::atomic<bool>& cancel) {
  bool none = false;
  auto listed = pick_listed(folder, root, none);
  if (!listed) return listed.error();
  if (none) return std::optional<LoadedScan>();
  auto reader = open_bounded_index(listed->file);
  if (!reader) return reader.error();
  // The parsers compute the CRC of their blocks, off the inflating thread.
  reader->check_blocks_later();
  std::string line;
  auto got = reader->next_line(line, max_line_bytes);
  if (!got) return got.error();
  auto header = *got ? parse_header_line(line) : std::nullopt;
  if (!header) return invalid_data("the header line does not parse");
  auto taken = read_entries(*reader, *header, cancel);
  if (!taken) return taken.error();
  LoadedScan loaded;
  loaded.outcome.items = taken->join();
  if (taken->saw_marker) scan::mark_device_backups(loaded.outcome.items);
  if (header->root != listed->root) return invalid_data("the file's root changed since it was listed");
  loaded.outcome.root = std::move(header->root);
  loaded.outcome.skipped = header->skipped;
  loaded.outcome.errors = header->errors;
  loaded.stamp = header->stamp;
  return std::optional<LoadedScan>(std::move(loaded));
}

bool path_within_root(std::string_view path, std::string_view root, char separator) {
  // Nearly every path of a cache begins with the root's very text and a separator after it: the
  // root's components are then the path's first ones, whatever they are, with no walk over them.
  if (!root.empty() && path.starts_with(root) &&
      (path.size() == root.size() || root.back() == separator || path[root.size()] == separator))
    return true;
  const bool path_absolute = !path.empty() && path.front() == separator;
  const bool root_absolute = !root.empty() && root.front() == separator;
  if (path_absolute != root_absolute) return false;
  Components of_path(path, separator);
  Components of_root(root, separator);
  std::string_view r;
  std::string_view p;
  while (of_root.next(r))
    if (!of_path.next(p) || p != r) return false;
  return true;
}

bool has_parent_component(std::string_view path, char separator) {
  if (path.find("..") == std::string_view::npos) return false;
  Components parts(path, separator);
  std::string_view part;
  while (parts.next(part))
    if (part == "..") return true;
  return false;
}

}  // namespace sorvane::cache
