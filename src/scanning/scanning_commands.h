#pragma once
// The rows of the scan commands.
#include "runtime/dispatch.h"
#include "scan/current_scan.h"

namespace sorvane::scan {

// The rows scan and restore, bound to `current`, which must outlive the table.
CommandRows commands(CurrentScan& current);

}  // namespace sorvane::scan
