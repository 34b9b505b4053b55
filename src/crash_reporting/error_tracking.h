#pragma once
// The start-up entry point of crash reporting.
#include <memory>

namespace sorvane::crash_reporting {
class ErrorTrackingClient;
}  // namespace sorvane::crash_reporting

namespace sorvane::startup {

// Crash reporting while the program runs: the client that also takes the page's reports.
// Dropping the last reference sends what is queued (within a short wait) and stops it.
class ErrorTrackingClient {
 public:
  std::shared_ptr<crash_reporting::ErrorTrackingClient> client;
};

// Starts crash reporting: always in the reporter child (which never returns from here), in the
// main process only without the disable-crash-reports marker. None when reports are off.
// Main thread, once, first thing at start-up.
std::shared_ptr<ErrorTrackingClient> init_crash_reporting();

}  // namespace sorvane::startup
