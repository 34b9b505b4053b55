#pragma once
// The commands that inspect one scanned file: file_detail, reveal_file, app_icons.
#include "main/dispatch.h"

namespace sorvane::inspect {

inline constexpr const char* no_scan_text = "Scan a folder first";
inline constexpr const char* reveal_failed_text = "File Explorer could not reveal this item.";

Work decode_file_detail(const ArgReader&);
Work decode_reveal_file(const ArgReader&);
Work decode_app_icons(const ArgReader&);

}  // namespace sorvane::inspect
