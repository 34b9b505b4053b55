#pragma once
// Every command the page can invoke: the rows each feature exports, bound to the one state.
#include "app/app_state.h"
#include "runtime/dispatch.h"

namespace sorvane::app {

// The table; rows are matched by exact name. `state` must outlive the table.
CommandRows command_table(AppState& state);

}  // namespace sorvane::app
