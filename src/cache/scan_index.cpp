#include "cache/scan_index.h"

#include <openssl/evp.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "cache/gzip.h"
#include "cache/index_lines.h"
#include "platform/files.h"
#include "platform/metadata.h"
#include "platform/paths.h"
#include "runtime/flags.h"
#include "scan/category.h"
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

Error cancelled() { return Error{ErrorKind::cancelled, "Scan cancelled", 0}; }
Error invalid_data(std::string text) { return Error{ErrorKind::invalid_input, std::move(text), 0}; }

void create_private_folder(const std::string& folder) {
  std::error_code ec;
  std::filesystem::create_directories(platform::parent_path(folder), ec);
  (void)platform::ensure_private_folder(folder);
}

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
  for (std::size_t i = begin; i < end; ++i) {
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

Result<void> read_entries(GzipLineReader& reader, const ScanIndexHeader& header, std::vector<scan::ScanItem>& items,
                          const std::atomic<bool>& cancel) {
  items.reserve(static_cast<std::size_t>(std::min<uint64_t>(header.count, max_reserved_items)));
  std::string line;
  ScanIndexEntry entry;
  for (;;) {
    auto got = reader.next_line(line, max_line_bytes);
    if (!got) return got.error();
    if (!*got) break;
    if (items.size() % cancel_stride == 0 && cancel.load(std::memory_order_relaxed)) return cancelled();
    // A line past the stated count can only make the file invalid: stop before holding it.
    if (items.size() >= header.count) return invalid_data("more entries than the header's count");
    if (!parse_entry_line(line, entry)) return invalid_data("an entry line does not parse");
    if (entry.path.find('\0') != std::string::npos || has_parent_component(entry.path, platform::path_separator) ||
        !path_within_root(entry.path, header.root, platform::path_separator))
      return invalid_data("an entry lies outside the saved root");
    const auto cat = scan::storage_category(entry.path);
    items.push_back(scan::ScanItem{std::move(entry.path), entry.size, entry.logical, false, cat});
  }
  if (items.size() != header.count) return invalid_data("fewer entries than the header's count");
  return {};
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
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(root.data(), root.size(), digest, &length, EVP_sha256(), nullptr);
  static constexpr char hex[] = "0123456789abcdef";
  std::string name(current_prefix);
  for (unsigned int i = 0; i < length; ++i) {
    name.push_back(hex[digest[i] >> 4]);
    name.push_back(hex[digest[i] & 0xF]);
  }
  name.append(current_suffix);
  return name;
}

Result<void> save_scan_index(const std::string& folder, const scan::WalkOutcome& outcome, uint64_t stamp,
                             const std::atomic<bool>& cancel) {
  create_private_folder(folder);
  auto temp = platform::TempFile::create_in(folder, "scan-index");
  if (!temp) return temp.error();
  {
    auto gz = GzipWriter::create(temp->handle(), compression_level);
    if (!gz) return gz.error();
    if (auto written = write_index(*gz, outcome, stamp, cancel); !written) return written;
  }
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
  auto reader = open_index(listed->file);
  if (!reader) return reader.error();
  std::string line;
  auto got = reader->next_line(line, max_line_bytes);
  if (!got) return got.error();
  auto header = *got ? parse_header_line(line) : std::nullopt;
  if (!header) return invalid_data("the header line does not parse");
  LoadedScan loaded;
  if (auto read = read_entries(*reader, *header, loaded.outcome.items, cancel); !read) return read.error();
  scan::mark_device_backups(loaded.outcome.items);
  if (header->root != listed->root) return invalid_data("the file's root changed since it was listed");
  loaded.outcome.root = std::move(header->root);
  loaded.outcome.skipped = header->skipped;
  loaded.outcome.errors = header->errors;
  loaded.stamp = header->stamp;
  return std::optional<LoadedScan>(std::move(loaded));
}

bool path_within_root(std::string_view path, std::string_view root, char separator) {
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
  Components parts(path, separator);
  std::string_view part;
  while (parts.next(part))
    if (part == "..") return true;
  return false;
}

}  // namespace sorvane::cache
