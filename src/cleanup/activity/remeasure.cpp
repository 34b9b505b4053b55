// Measuring a watched suggestion again: one walk of its location, then the outcome recorded.
#include <algorithm>

#include "base/saturating.h"
#include "base/utf8.h"
#include "cleanup/activity/watch_store.h"
#include "cleanup/disk_checks.h"
#include "insights/insights.h"
#include "scan/category.h"
#include "scan/tree_walker.h"

namespace sorvane::cleanup {
namespace {

using platform::Error;
using platform::ErrorKind;
using platform::Metadata;
using platform::Result;

Error verify_failure() { return Error{ErrorKind::other, verify_text}; }

bool is_symbolic_link(const Metadata& m) {
  return (m.attributes & platform::attr::reparse_point) != 0 &&
         (m.reparse_tag & platform::reparse_tag_name_surrogate_bit) != 0;
}

struct Measurement {
  uint64_t files = 0;
  uint64_t bytes = 0;
  std::optional<uint64_t> newest;
};

// Whether a measured file still belongs to the suggestion: the same known folder for a folder
// suggestion; the one file itself for a single-file suggestion (which takes its new scan item).
bool counts_for(CleanupCandidate& c, const scan::ScanItem& item) {
  if (c.item) {
    c.item = item;
    return true;
  }
  const auto group = insights::insight_for_item(item);
  return group && group->first == c.kind && group->second == c.path;
}

// Walks the location, links never followed; anything it cannot read, and any placeholder or
// other special entry below, makes the measurement fail rather than count short.
Result<Measurement> measure(CleanupCandidate& c, platform::FileSystem& fs) {
  Measurement total;
  scan::TreeWalker walker(fs, c.path, std::nullopt);
  const bool builds = c.kind == rust_debug_kind;
  while (walker.next()) {
    if (walker.is_error() || !walker.metadata()) return verify_failure();
    const Metadata& m = *walker.metadata();
    if (is_symbolic_link(m)) continue;
    if (platform::is_link_or_placeholder(m.attributes)) return verify_failure();
    if (m.is_directory() || m.length == 0) continue;
    if (!walker.path_is_unicode()) return verify_failure();
    const scan::ScanItem item{walker.path(), m.length, m.length, false, scan::storage_category(walker.path())};
    if (builds) {
      // Every file counts towards the build's time, also one that no longer belongs to it.
      const auto seconds = platform::unix_seconds_since_1970(m.last_write);
      if (!seconds) return verify_failure();
      total.newest = std::max(total.newest.value_or(0), static_cast<uint64_t>(*seconds));
    }
    if (!counts_for(c, item)) continue;
    total.files += 1;
    total.bytes = saturating_add(total.bytes, m.length);
  }
  return total;
}

// The location has the shape of its suggestion: a folder for a group, anything else for a file.
Result<void> check_shape(const CleanupCandidate& c, platform::FileSystem& fs) {
  auto m = fs.metadata(c.path);
  if (!m || is_symbolic_link(*m) || m->is_directory() != !c.item.has_value()) return verify_failure();
  return {};
}

Result<Remeasured> record_nothing_left(sqlite::Connection& db, const CleanupCandidate& c, std::string_view token,
                                       platform::FileSystem& fs) {
  auto present = check_watched_location(c.path, token, fs);
  if (!present) return present.error();
  auto saved = record_cleanup_outcome(db, c.path, token, 0, !*present);
  if (!saved) return saved.error();
  return Remeasured{std::nullopt, *saved};
}

}  // namespace

Result<Remeasured> remeasure_suggestion(sqlite::Connection& db, CleanupCandidate c, std::string_view token,
                                        platform::FileSystem& fs) {
  auto present = check_watched_location(c.path, token, fs);
  if (!present) return present.error();
  if (!*present) return record_nothing_left(db, c, token, fs);
  if (auto shaped = check_shape(c, fs); !shaped) return shaped.error();
  auto measured = measure(c, fs);
  if (!measured) return measured.error();
  auto still = check_watched_location(c.path, token, fs);
  if (!still) return still.error();
  if (!*still) return verify_failure();  // vanished while it was measured
  if (measured->bytes == 0) return record_nothing_left(db, c, token, fs);

  c.size = measured->bytes;
  c.files = measured->files;
  c.used = std::nullopt;
  c.exclusive = std::nullopt;
  if (c.kind == rust_debug_kind) {
    c.modified = measured->newest;
  } else if (!refresh_candidate_metadata(c, fs)) {
    return verify_failure();
  }
  auto saved = record_cleanup_outcome(db, c.path, token, c.exclusive.value_or(c.size), false);
  if (!saved) return saved.error();
  return Remeasured{std::move(c), *saved};
}

}  // namespace sorvane::cleanup
