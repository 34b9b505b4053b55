#pragma once
// The start-up entry point of crash reporting.
#include <memory>

namespace sorvane::startup {

// The error-tracking client; none when crash reports are off or not part of this build.
class ErrorTrackingClient;
std::shared_ptr<ErrorTrackingClient> init_crash_reporting();

}  // namespace sorvane::startup
