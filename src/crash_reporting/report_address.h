#pragma once
// The error-tracking address built into this program, shared by bug and crash reports.
#include <string>

namespace sorvane::crash_reporting {

// The built-in address; empty when this build has none. Test builds take
// SORVANE_TEST_ERROR_TRACKING_DSN from the environment instead when it is set. Thread-safe.
std::string report_address();

}  // namespace sorvane::crash_reporting
