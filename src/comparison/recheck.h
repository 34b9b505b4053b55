#pragma once
// Rechecking one stored duplicate group before keepers are chosen: every member against the
// reference byte for byte, then every member's identity as the search recorded it.
#include <atomic>
#include <cstdint>
#include <string>

#include "base/result.h"
#include "comparison/progress.h"
#include "comparison/session.h"
#include "scan/current_scan.h"

namespace sorvane::comparison {

inline constexpr const char* unknown_group_text = "Unknown comparison group.";
inline constexpr const char* copy_changed_text =
    "A copy changed or became unavailable. Compare files again before choosing keepers.";
inline constexpr const char* recheck_cancelled_text = "Recheck cancelled.";

// Rechecks group `number` (1-based) of the stored session `session_id`. Succeeds when the group
// still holds; fails with one of the texts above or those of duplicate_page. Changes nothing.
// The caller holds the item list and then the session slot for the whole call, file reads included.
platform::Result<void> recheck_group(const std::optional<DuplicateSession>& stored,
                                     const std::vector<scan::ScanItem>& items, uint64_t session_id, uint64_t number,
                                     const std::atomic<bool>& cancel, const ProgressSink& sink);

// The command's work: takes both locks in order and rechecks. Runs on a blocking thread.
platform::Result<void> recheck_duplicate_group(scan::CurrentScan& current, SessionSlot& slot, uint64_t session_id,
                                               uint64_t number, const std::atomic<bool>& cancel);

}  // namespace sorvane::comparison
