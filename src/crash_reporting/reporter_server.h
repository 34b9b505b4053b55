#pragma once
// The reporter child's side of native crash capture (the handlers are in platform/crash_capture.h).
#include "crash_reporting/client.h"

namespace sorvane::crash_reporting {

// Serves the parent's crash requests until the parent goes, writing each dump, processing it and
// capturing one fatal event with `client`. Answers the exit status (0 when the parent ended, 1
// when the service failed, after sending the failure as an error event).
int serve_crash_requests(ErrorTrackingClient& client);

// Removes the dump files that reporters killed while they reported left in the temporary folder;
// a reporter still at work (of another instance too) keeps its own. Blocking, briefly.
void remove_left_dumps();

}  // namespace sorvane::crash_reporting
