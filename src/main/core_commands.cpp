/*
 * Makes the work of small commands that take no arguments: each decoder ignores its reader and
 * returns a function that sets the cancel flag, lists drives or gives a fixed answer.
 */
#include "main/core_commands.h"

#include "main/flags.h"
#include "platform/drives.h"

namespace sorvane::core_commands {

Work decode_cancel(const ArgReader&) {
  return [](CommandContext&) {
    // Stops nothing by itself; a running operation has to look at the flag.
    CANCEL_REQUESTED.store(true, std::memory_order_relaxed);
    return Answer::ok();
  };
}

Work decode_fixed_drives(const ArgReader&) {
  return [](CommandContext&) { return Answer::ok(Json(platform::list_fixed_drives())); };
}

Work decode_protected_folders_blocked(const ArgReader&) {
  return [](CommandContext&) { return Answer::ok(false); };
}

Work decode_start_disk_scan(const ArgReader&) {
  return [](CommandContext&) { return Answer::ok(false); };
}

Work decode_open_disk_settings(const ArgReader&) {
  return [](CommandContext&) { return Answer::fail(disk_settings_text); };
}

}  // namespace sorvane::core_commands
