#pragma once
// Starting crash reporting at the beginning of the program.
#include <memory>

#include "crash_reporting/client.h"
#include "crash_reporting/error_tracking.h"

namespace sorvane::crash_reporting {

// Keeps the client running; dropping the last reference sends what is queued (within a short
// wait) and stops it. `client` is also what the page's error-report bridge hands its reports to.
using CrashReportingHandle = startup::ErrorTrackingClient;

// The client settings of this program for `address` (empty: events are discarded). nullopt
// when a non-empty address does not parse.
std::optional<ClientOptions> client_options(const std::string& address);

// Nothing when crash reports are off (and this is not the reporter child). Otherwise starts the
// client; in the main process also the reporter child and the crash handler (running on
// without native capture when the child cannot start). In the reporter child it never returns:
// it serves crashes and ends the process. An address that does not parse ends the program
// with "invalid value for DSN" (exit code 101). Main thread, once, first thing at start-up.
std::shared_ptr<CrashReportingHandle> init_crash_reporting();

}  // namespace sorvane::crash_reporting
