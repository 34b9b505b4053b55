#include "main/command_table.h"

#include <array>

#include "comparison/paging/duplicate_commands.h"
#include "comparison/paging/session.h"
#include "crash_reporting/preference.h"
#include "folders/folder_compare.h"
#include "main/core_commands.h"
#include "scan/current_scan.h"

namespace sorvane {
namespace {

using enum Run;

// Rows are matched by exact name; each feature adds its own rows here.
const std::array table{
    CommandSpec{"cancel", at_once, core_commands::decode_cancel},
    CommandSpec{"fixed_drives", at_once, core_commands::decode_fixed_drives},
    CommandSpec{"start_disk_scan", at_once, core_commands::decode_start_disk_scan},
    CommandSpec{"open_disk_settings", at_once, core_commands::decode_open_disk_settings},
    CommandSpec{"protected_folders_blocked", at_once, core_commands::decode_protected_folders_blocked},
    CommandSpec{"crash_reporting_enabled", at_once, crash_reporting::decode_crash_reporting_enabled},
    CommandSpec{"set_crash_reporting", at_once, crash_reporting::decode_set_crash_reporting},
    CommandSpec{"duplicates", long_op, comparison::decode_duplicates},
    CommandSpec{"duplicate_page", task, comparison::decode_duplicate_page},
    CommandSpec{"recheck_duplicate_group", long_op, comparison::decode_recheck_duplicate_group},
    CommandSpec{"compare_folders", long_op, folders::decode_compare_folders},
};

// Slots that hold indices into the current item list are emptied whenever it is replaced, in
// lock order (the duplicate session before the last cleanup suggestions).
const bool duplicate_session_registered =
    (scan::add_item_list_dependent(comparison::empty_duplicate_session), true);

}  // namespace

std::span<const CommandSpec> command_table() { return table; }

}  // namespace sorvane
