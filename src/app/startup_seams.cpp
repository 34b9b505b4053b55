// Start-up entry points of features that this build does not contain yet. Each does nothing
// and says so; it is replaced by its feature's own definition when that feature is built.
#include "app/startup.h"

namespace sorvane::startup {

// No updater in this build: there is never a kept update to install.
void install_kept_update() {}

}  // namespace sorvane::startup
