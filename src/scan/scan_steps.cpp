// The scan steps whose features are not in this build yet. Each does nothing and answers that
// it did nothing, so the scan result stays truthful: `saved` false, `history_failed` true.
#include "scan/scan_steps.h"

namespace sorvane::scan::steps {

bool save_scan_index(const std::string&, const WalkOutcome&, uint64_t) { return false; }

bool record_scan_history(const std::string&, const HistoryRecord&) { return false; }

bool refresh_cleanup_watch(const std::string&, const std::string&) { return false; }

}  // namespace sorvane::scan::steps
