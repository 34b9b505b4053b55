/*
 * Ties `scan` and `restore` to their decoders; both rows are marked long_op and capture the same
 * current scan by reference.
 */
#include "scanning/scanning_commands.h"

#include "scanning/restore_command.h"
#include "scanning/scan_command.h"

namespace sorvane::scan {

CommandRows commands(CurrentScan& current) {
  using enum Run;
  return {
      {"scan", long_op, [&current](const ArgReader& args) { return decode_scan(args, current); }},
      {"restore", long_op, [&current](const ArgReader& args) { return decode_restore(args, current); }},
  };
}

}  // namespace sorvane::scan
