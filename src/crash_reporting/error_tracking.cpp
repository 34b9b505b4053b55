/*
 * Forwards the start-up call to the crash_reporting namespace and hands back its handle.
 */
#include "crash_reporting/error_tracking.h"

#include "crash_reporting/init.h"

namespace sorvane::startup {

std::shared_ptr<ErrorTrackingClient> init_crash_reporting() { return crash_reporting::init_crash_reporting(); }

}  // namespace sorvane::startup
