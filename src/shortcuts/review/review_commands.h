#pragma once
// backup_review: the device backups of the current scan judged as restore points.
#include "runtime/dispatch.h"
#include "scan/current_scan.h"

namespace sorvane::shortcuts {

// Reads the channel argument `initial` and returns the work, bound to `scan`. Throws InvalidArgs.
Work decode_backup_review(const ArgReader&, scan::CurrentScan& scan);

// The row of the device-backup review, bound to the current scan, which must outlive it.
CommandRows review_commands(scan::CurrentScan& scan);

}  // namespace sorvane::shortcuts
