// Start-up entry points of features that this build does not contain yet. Each does nothing
// and says so; it is replaced by its feature's own definition when that feature is built.
#include <cstdio>

#include "main/startup.h"

namespace sorvane::startup {

int run_storage_report(const char*) {
  std::fprintf(stderr, "the storage report is not part of this build\n");
  return 101;
}

// No error-tracking client exists in this build, so there is nothing to start.
std::shared_ptr<ErrorTrackingClient> init_crash_reporting() { return nullptr; }

// No updater in this build: there is never a kept update to install.
void install_kept_update() {}

}  // namespace sorvane::startup
