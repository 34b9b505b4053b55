// Start-up entry points of features that this build does not contain yet. Each does nothing
// and says so; it is replaced by its feature's own definition when that feature is built.
#include "main/startup.h"

namespace sorvane::startup {

struct AppContext {};

// No error-tracking client exists in this build, so there is nothing to start.
std::shared_ptr<ErrorTrackingClient> init_crash_reporting() { return nullptr; }

platform::Result<std::shared_ptr<AppContext>> build_app_context() { return std::make_shared<AppContext>(); }

platform::Result<void> run_desktop(AppBuilder, std::shared_ptr<AppContext>) {
  return platform::Error{platform::ErrorKind::other, "this build has no desktop shell"};
}

// No updater in this build: there is never a kept update to install.
void install_kept_update() {}

}  // namespace sorvane::startup
