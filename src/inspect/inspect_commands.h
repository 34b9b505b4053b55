#pragma once
// The commands that inspect one scanned file: file_detail, reveal_file, app_icons.
#include "runtime/dispatch.h"
#include "scan/current_scan.h"

namespace sorvane::inspect {

inline constexpr const char* no_scan_text = "Scan a folder first";
inline constexpr const char* reveal_failed_text = "File Explorer could not reveal this item.";

// file_detail and reveal_file check the path against `scan`'s item list on a blocking thread.
Work decode_file_detail(const ArgReader&, scan::CurrentScan& scan);
Work decode_reveal_file(const ArgReader&, scan::CurrentScan& scan);
Work decode_app_icons(const ArgReader&);

// The rows file_detail, reveal_file, app_icons, bound to `scan`, which must outlive the table.
CommandRows commands(scan::CurrentScan& scan);

}  // namespace sorvane::inspect
