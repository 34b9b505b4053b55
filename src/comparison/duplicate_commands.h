#pragma once
// The commands `duplicates`, `duplicate_page` and `recheck_duplicate_group`.
#include <atomic>
#include <cstdint>
#include <string_view>

#include "base/result.h"
#include "comparison/progress.h"
#include "comparison/search.h"
#include "comparison/session.h"
#include "runtime/dispatch.h"
#include "scan/current_scan.h"

namespace sorvane::comparison {

// Searches `current` within `scope` and stores the result in `slot` as the new session, answering
// its page 0; fails with cancelled_text when `cancel` is set, leaving the stored session as it was. Holds the item
// list for the whole search, and the slot only to swap the session in. Blocking thread.
platform::Result<Json> search_current_scan(scan::CurrentScan& current, SessionSlot& slot, std::string_view scope,
                                           const std::atomic<bool>& cancel,
                                           const ProgressSink& sink = emit_comparison_progress);

// Page `page` of the stored session `session_id`, under the item list then the slot.
platform::Result<Json> stored_session_page(scan::CurrentScan& current, SessionSlot& slot, uint64_t session_id,
                                           uint64_t page);

Work decode_duplicates(const ArgReader&, scan::CurrentScan& current, SessionSlot& slot);
Work decode_duplicate_page(const ArgReader&, scan::CurrentScan& current, SessionSlot& slot);
Work decode_recheck_duplicate_group(const ArgReader&, scan::CurrentScan& current, SessionSlot& slot);

// The rows duplicates, duplicate_page, recheck_duplicate_group, bound to `current` and `slot`,
// which must outlive the table.
CommandRows commands(scan::CurrentScan& current, SessionSlot& slot);

}  // namespace sorvane::comparison
