#pragma once
// The commands of the cleanup plan: the plan itself, tracking and refreshing one suggestion, the
// history of freed space, the game uninstaller, and the two commands of another desktop system.
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "cleanup/suggestions.h"
#include "runtime/dispatch.h"

namespace sorvane::cleanup {

inline constexpr const char* choose_location_text = "Choose a location first.";

// The plan of `current` as {hasPhotos, items, warning}, stored in `slot` as the last suggestions;
// fails with choose_location_text without a current scan. Blocking: runs on the command's
// blocking task, holding one lock at a time (the root, the item list, the slot) and none during
// the disk and database work.
platform::Result<MapJson> cleanup_plan(scan::CurrentScan& current, SuggestionSlot& slot,
                                       const std::vector<std::string>& excluded, bool refresh);

Work decode_cleanup_candidates(const ArgReader& args, scan::CurrentScan& current, SuggestionSlot& slot);
Work decode_track_suggestion(const ArgReader& args, scan::CurrentScan& current, SuggestionSlot& slot);
Work decode_refresh_suggestion(const ArgReader& args, scan::CurrentScan& current,
                               SuggestionSlot& slot);  // a long operation
Work decode_cleanup_history(const ArgReader& args);
Work decode_manage_storage(const ArgReader& args, scan::CurrentScan& current);
Work decode_photo_copies(const ArgReader& args);
Work decode_trash_backup(const ArgReader& args);

// The rows cleanup_candidates, refresh_suggestion, track_suggestion, cleanup_history,
// manage_storage, trash_backup and photo_copies, bound to `current` and `slot`, which must
// outlive the table.
CommandRows commands(scan::CurrentScan& current, SuggestionSlot& slot);

}  // namespace sorvane::cleanup
