// The scan's steps that belong to the scan cache, the scan history and the cleanup watch list.
#include "scanning/scan_steps.h"

#include "cache/scan_index.h"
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

// No command of this build puts a suggestion on the watch list, so there is never anything to
// re-measure and the refresh has nothing that could fail. Answering false here would make every
// recorded scan tell the user that it could not be added to history.
bool refresh_cleanup_watch(const std::string&, const std::string&) { return true; }

}  // namespace sorvane::scan::steps
