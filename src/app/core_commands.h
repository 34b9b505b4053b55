#pragma once
// The commands that need nothing but the dispatcher: cancel, the drive list, and the three
// fixed answers of features that only another desktop system has.
#include "runtime/dispatch.h"

namespace sorvane::core_commands {

Work decode_cancel(const ArgReader&);
Work decode_fixed_drives(const ArgReader&);
Work decode_protected_folders_blocked(const ArgReader&);
Work decode_start_disk_scan(const ArgReader&);
Work decode_open_disk_settings(const ArgReader&);

inline constexpr const char* disk_settings_text = "Open System Settings → Privacy & Security → Full Disk Access.";

// The rows cancel, fixed_drives, start_disk_scan, open_disk_settings, protected_folders_blocked.
CommandRows commands();

}  // namespace sorvane::core_commands
