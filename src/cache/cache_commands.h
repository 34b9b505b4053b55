#pragma once
// The `saved_scans` command: the remembered scans, one per root.
#include "runtime/dispatch.h"

namespace sorvane::cache {

// No arguments. A task; the listing runs on one blocking task.
Work decode_saved_scans(const ArgReader&);

// The rows saved_scans.
CommandRows commands();

}  // namespace sorvane::cache
