/*
 * Passes the call that `scan` makes for a replaced item list on to the duplicate session.
 */
#include "app/app_state.h"

namespace sorvane::app {

void AppState::empty_item_list_dependents() { duplicates.empty(); }

}  // namespace sorvane::app
