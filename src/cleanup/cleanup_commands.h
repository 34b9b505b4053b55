#pragma once
// The commands of the cleanup plan: the plan itself, tracking and refreshing one suggestion, the
// history of freed space, the game uninstaller, and the two commands of another desktop system.
#include <string>
#include <vector>

#include "main/dispatch.h"
#include "main/json.h"
#include "platform/result.h"

namespace sorvane::cleanup {

inline constexpr const char* choose_location_text = "Choose a location first.";

// The plan of the current scan as {hasPhotos, items, warning}; fails with choose_location_text
// without a current scan. Blocking: runs on the command's blocking task, holding one lock at a
// time (SCAN_ROOT, SCAN_ITEMS, LAST_SUGGESTIONS) and none during the disk and database work.
platform::Result<MapJson> cleanup_plan(const std::vector<std::string>& excluded, bool refresh);

Work decode_cleanup_candidates(const ArgReader& args);
Work decode_track_suggestion(const ArgReader& args);
Work decode_refresh_suggestion(const ArgReader& args);  // a long operation
Work decode_cleanup_history(const ArgReader& args);
Work decode_manage_storage(const ArgReader& args);
Work decode_photo_copies(const ArgReader& args);
Work decode_trash_backup(const ArgReader& args);

}  // namespace sorvane::cleanup
