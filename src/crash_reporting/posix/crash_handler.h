#pragma once
// Native crash capture: the reporter child and the fatal-signal handlers that hand it a crash.
#include <sys/types.h>

#include <memory>

#include "crash_reporting/client.h"

namespace sorvane::crash_reporting {

// The name of the variable that marks the reporter child; set only in the child's environment.
inline constexpr const char* reporter_marker_variable = "_SENTRY_CRASH_REPORTER_SERVER";

// Starts the reporter child (this executable, with the marker in its environment and its end of
// a socket as descriptor 3) and installs the fatal-signal handlers on an alternate stack. The
// child's pid, or -1 when it could not be started (nothing is installed then). Main thread, once.
pid_t start_crash_capture();

// The child's side: serves the parent's crash requests until the parent goes, writing each dump,
// processing it and capturing one fatal event with `client`. Answers the exit status (0 when the
// parent ended, 1 when the service failed, after sending the failure as an error event).
int serve_crash_requests(ErrorTrackingClient& client);

}  // namespace sorvane::crash_reporting
