/*
 * Defines five small commands, each as a decoder that ignores its arguments and returns the work
 * to run later. Cancelling and listing drives do something; the other three give a fixed answer
 * without asking the system.
 */
#include "app/core_commands.h"

#include "platform/drives.h"
#include "runtime/flags.h"

namespace sorvane::core_commands {

Work decode_cancel(const ArgReader&) {
  return [](CommandContext& context) {
    // This only raises the flag; running work has to read it to stop. Relaxed order makes no other
    // write visible along with it.
    context.flags.cancel_requested.store(true, std::memory_order_relaxed);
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

CommandRows commands() {
  using enum Run;
  return {
      {"cancel", at_once, decode_cancel},
      {"fixed_drives", at_once, decode_fixed_drives},
      {"start_disk_scan", at_once, decode_start_disk_scan},
      {"open_disk_settings", at_once, decode_open_disk_settings},
      {"protected_folders_blocked", at_once, decode_protected_folders_blocked},
  };
}

}  // namespace sorvane::core_commands
