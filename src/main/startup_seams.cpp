// Start-up entry points of the features. One whose feature this build does not contain yet does
// nothing and says so; it is replaced by its feature's own definition when that feature is built.
#include "app_update/update_commands.h"
#include "main/startup.h"

namespace sorvane::startup {

// No error-tracking client exists in this build, so there is nothing to start.
std::shared_ptr<ErrorTrackingClient> init_crash_reporting() { return nullptr; }

void install_kept_update() { app_update::install_kept_update(app_update::update_services()); }

}  // namespace sorvane::startup
