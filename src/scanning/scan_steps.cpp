// The scan's steps that belong to the scan cache, the scan history and the cleanup watch list.
#include "scanning/scan_steps.h"

#include "cache/scan_index.h"
#include "cleanup/activity/watch_store.h"
#include "history/history.h"
#include "runtime/events.h"
#include "scanning/scan_command.h"

namespace sorvane::scan::steps {

bool save_scan_index(const std::string& folder, const WalkOutcome& outcome, uint64_t stamp,
                     const std::atomic<bool>& cancel) {
  emit("phase", Json(phase_saving));
  return cache::save_scan_index(folder, outcome, stamp, cancel).ok();
}

bool record_scan_history(const std::string& folder, const HistoryRecord& record) {
  return history::record_scan_history(folder, record.root, record.total_bytes, record.files, record.errors,
                                      record.category_totals)
      .ok();
}

bool refresh_cleanup_watch(const std::string& folder, const std::string& root) {
  auto db = cleanup::ensure_cleanup_tables(folder);
  return db && cleanup::sweep_watched_locations(*db, root).ok();
}

}  // namespace sorvane::scan::steps
