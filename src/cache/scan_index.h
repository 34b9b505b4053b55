#pragma once
// The scan cache: one gzip file per scanned root in the local data folder, holding the walk's
// measured files so that a scan can be made current again without walking the disk.
// The format is written down in docs/scan-cache.md.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "runtime/flags.h"
#include "scan/scan_item.h"

namespace sorvane::cache {

inline constexpr std::string_view legacy_index_name = "last-scan-v1.gz";
// Most decompressed bytes of one line, its "\n" included: the header while listing, and every
// line while loading (a hostile file never makes a line grow past it).
inline constexpr std::size_t max_line_bytes = 131072;
// The writer and the loader look at the cancel flag once per this many entries.
inline constexpr std::size_t cancel_stride = 4096;
// A restore decompresses at most this many times the file's size. The writer's level 1 gives
// real caches 5 to 20 times (deep trees with long lines included) and cannot pass about 230 times
// even on text that repeats one byte; only a file built to exhaust memory gets past this.
inline constexpr uint64_t max_expansion = 300;

// "scan-v2-" + the lower-case hex SHA-256 of the root text's bytes + ".gz".
std::string scan_index_name(std::string_view root);

// Writes the outcome to a temporary file in `folder` and moves it over the root's cache file
// only when complete. A failure or a cancel (ErrorKind::cancelled) leaves the old file as it was
// and no temporary file behind. Reads `cancel`; blocking.
platform::Result<void> save_scan_index(const std::string& folder, const scan::WalkOutcome& outcome, uint64_t stamp,
                                       const std::atomic<bool>& cancel = never_cancelled);

// Removes from `folder` the temporary files that saves killed before their end left there (named
// as a save names them now or as earlier versions did), except those a live save, of this or
// another process, still holds. Blocking.
void remove_killed_saves(const std::string& folder);

struct SavedScan {
  std::string root;
  uint64_t stamp = 0;
  uint64_t count = 0;
  std::string file;  // the cache file this entry was read from; never serialized
};

// {root, stamp, count}, in that order.
Json to_json(const SavedScan& saved);

// One entry per root from the headers of the cache files in `folder`; damaged, foreign and
// mis-named files are skipped. An empty list when the folder does not exist. Blocking.
platform::Result<std::vector<SavedScan>> list_saved_scans(const std::string& folder);

// The listing's order: "/System/Volumes/Data" first, then newest first; stable.
void sort_saved_scans(std::vector<SavedScan>& scans);

struct LoadedScan {
  scan::WalkOutcome outcome;
  uint64_t stamp = 0;
};

// The cache of `root` (or, without one, the listing's first entry) read back as a walk outcome.
// nullopt without a root when nothing is listed. Errors: not_found (no cache for the root),
// invalid_input (a damaged or hostile file, one that says or turns out to decompress to more
// than max_expansion times its size included), cancelled (`cancel` seen), or the file system's or
// decoder's own. Blocking.
platform::Result<std::optional<LoadedScan>> load_saved_scan(const std::string& folder,
                                                            const std::optional<std::string>& root,
                                                            const std::atomic<bool>& cancel = never_cancelled);

// True when `path`'s components begin with all of `root`'s (C:\Data holds C:\Data\x, not
// C:\Database\x). Empty and "." components count for nothing, as in a path's own reading.
bool path_within_root(std::string_view path, std::string_view root, char separator);
// True when one of the path's components is "..".
bool has_parent_component(std::string_view path, char separator);

}  // namespace sorvane::cache
