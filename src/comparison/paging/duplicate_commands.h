#pragma once
// The commands `duplicates`, `duplicate_page` and `recheck_duplicate_group`.
#include <cstdint>
#include <string_view>

#include "comparison/progress.h"
#include "comparison/search.h"
#include "main/dispatch.h"
#include "platform/result.h"

namespace sorvane::comparison {

// Searches the current scan within `scope` and stores the result as the new session, answering
// its page 0; fails with cancelled_text, leaving the stored session as it was. Holds SCAN_ITEMS
// for the whole search, and DUPLICATE_SESSION only to swap the session in. Blocking thread.
platform::Result<Json> search_current_scan(std::string_view scope, const ProgressSink& sink = emit_comparison_progress,
                                           const SearchProbe* probe = nullptr);

// Page `page` of the stored session `session_id`, under SCAN_ITEMS then DUPLICATE_SESSION.
platform::Result<Json> stored_session_page(uint64_t session_id, uint64_t page);

Work decode_duplicates(const ArgReader&);
Work decode_duplicate_page(const ArgReader&);
Work decode_recheck_duplicate_group(const ArgReader&);

}  // namespace sorvane::comparison
