#include "main/command_table.h"

#include <array>

#include "cache/cache_commands.h"
#include "crash_reporting/preference.h"
#include "history/history_command.h"
#include "main/core_commands.h"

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
    CommandSpec{"history", task, history::decode_history},
    CommandSpec{"saved_scans", task, cache::decode_saved_scans},
};

}  // namespace

std::span<const CommandSpec> command_table() { return table; }

}  // namespace sorvane
