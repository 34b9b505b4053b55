#pragma once
// category_groups: the storage shortcuts of one category of the current scan.
#include "runtime/dispatch.h"
#include "scan/current_scan.h"

namespace sorvane::shortcuts {

// Reads the category and returns the work, bound to `scan`. Throws InvalidArgs.
Work decode_category_groups(const ArgReader&, scan::CurrentScan& scan);

// The rows of the storage shortcuts, bound to the current scan, which must outlive them.
CommandRows commands(scan::CurrentScan& scan);

}  // namespace sorvane::shortcuts
