#pragma once
// The `history` command: the 100 most recent scans, each beside the previous scan of its root.
#include "runtime/dispatch.h"

namespace sorvane::history {

// No arguments. A task; the database work runs on one blocking task.
Work decode_history(const ArgReader&);

// The rows history.
CommandRows commands();

}  // namespace sorvane::history
