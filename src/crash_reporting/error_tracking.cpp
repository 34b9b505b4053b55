#include "crash_reporting/error_tracking.h"

namespace sorvane::startup {

// No error-tracking client exists in this build yet, so there is nothing to start.
std::shared_ptr<ErrorTrackingClient> init_crash_reporting() { return nullptr; }

}  // namespace sorvane::startup
