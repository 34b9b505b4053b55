#pragma once
// find_files and expand: the paged file list and the map of one folder.
#include "runtime/dispatch.h"
#include "scan/current_scan.h"

namespace sorvane::browse {

// Each reads `scan`'s item list under its lock on a blocking thread.
Work decode_find_files(const ArgReader&, scan::CurrentScan& scan);
Work decode_expand(const ArgReader&, scan::CurrentScan& scan);

// The rows find_files and expand, bound to `scan`, which must outlive the table.
CommandRows commands(scan::CurrentScan& scan);

}  // namespace sorvane::browse
