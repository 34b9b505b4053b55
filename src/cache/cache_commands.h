#pragma once
// The `saved_scans` command: the remembered scans, one per root.
#include "main/dispatch.h"

namespace sorvane::cache {

// No arguments. A task; the listing runs on one blocking task.
Work decode_saved_scans(const ArgReader&);

}  // namespace sorvane::cache
