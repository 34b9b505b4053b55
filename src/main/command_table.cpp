/*
 * Ties each command name to the way it runs and to the decoder that reads its arguments. A decoder
 * throws on a bad argument before there is any work to run; otherwise the work it returns runs on
 * the calling thread, as a task, or as a task under the one flag that long operations share, so a
 * scan and a folder comparison do not overlap. Static initialisation also registers the function
 * that empties the duplicate session when the item list is replaced; without it the session would
 * keep indices into a list that is gone.
 */
#include "main/command_table.h"

#include <array>

#include "app_update/update_commands.h"
#include "bug_report/send.h"
#include "cache/cache_commands.h"
#include "comparison/paging/duplicate_commands.h"
#include "comparison/paging/session.h"
#include "contacts/contacts_commands.h"
#include "crash_reporting/preference.h"
#include "folders/folder_compare.h"
#include "history/history_command.h"
#include "inspect/inspect_commands.h"
#include "main/core_commands.h"
#include "music/music_commands.h"
#include "photos/photos_commands.h"
#include "scan/current_scan.h"
#include "scan/restore_command.h"
#include "scan/scan_command.h"
#include "view/view_commands.h"

namespace sorvane {
namespace {

using enum Run;

// Rows are matched by exact name; each feature adds its own rows here.
const std::array table{
    CommandSpec{"scan", long_op, scan::decode_scan},
    CommandSpec{"cancel", at_once, core_commands::decode_cancel},
    CommandSpec{"restore", long_op, scan::decode_restore},
    CommandSpec{"saved_scans", task, cache::decode_saved_scans},
    CommandSpec{"history", task, history::decode_history},
    CommandSpec{"find_files", task, view::decode_find_files},
    CommandSpec{"expand", task, view::decode_expand},
    CommandSpec{"file_detail", task, inspect::decode_file_detail},
    CommandSpec{"reveal_file", task, inspect::decode_reveal_file},
    CommandSpec{"app_icons", task, inspect::decode_app_icons},
    CommandSpec{"fixed_drives", at_once, core_commands::decode_fixed_drives},
    CommandSpec{"start_disk_scan", at_once, core_commands::decode_start_disk_scan},
    CommandSpec{"open_disk_settings", at_once, core_commands::decode_open_disk_settings},
    CommandSpec{"protected_folders_blocked", at_once, core_commands::decode_protected_folders_blocked},
    CommandSpec{"advise", task, photos::decode_advise},
    CommandSpec{"review_photos", task, photos::decode_review_photos},
    CommandSpec{"apple_review", task, photos::decode_apple_review},
    CommandSpec{"music_library", task, music::decode_music_library},
    CommandSpec{"music_action", task, music::decode_music_action},
    CommandSpec{"select_contacts", task, contacts::decode_select_contacts},
    CommandSpec{"save_contact", task, contacts::decode_save_contact},
    CommandSpec{"duplicates", long_op, comparison::decode_duplicates},
    CommandSpec{"duplicate_page", task, comparison::decode_duplicate_page},
    CommandSpec{"recheck_duplicate_group", long_op, comparison::decode_recheck_duplicate_group},
    CommandSpec{"compare_folders", long_op, folders::decode_compare_folders},
    CommandSpec{"crash_reporting_enabled", at_once, crash_reporting::decode_crash_reporting_enabled},
    CommandSpec{"set_crash_reporting", at_once, crash_reporting::decode_set_crash_reporting},
    CommandSpec{"check_app_update", task, app_update::decode_check_app_update},
    CommandSpec{"download_app_update", task, app_update::decode_download_app_update},
    CommandSpec{"install_app_update", task, app_update::decode_install_app_update},
    CommandSpec{"send_bug_report", task, bug_report::decode_send_bug_report},
};

// Slots that hold indices into the current item list are emptied whenever it is replaced, in
// lock order (the duplicate session before the last cleanup suggestions).
const bool duplicate_session_registered = (scan::add_item_list_dependent(comparison::empty_duplicate_session), true);

}  // namespace

// The span views the static table without copying it, so a dispatcher may hold it as long as the
// process runs. A new row needs a name of its own and a fitting way to run: at_once work holds up
// the calling thread until it answers. "cancel" must not be a long_op, since it would then be
// turned away while the scan it should stop holds the flag.
std::span<const CommandSpec> command_table() { return table; }

}  // namespace sorvane
