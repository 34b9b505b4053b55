#include "crash_reporting/report_address.h"

#include <cstdlib>

#include "config/release_settings.h"

namespace sorvane::crash_reporting {

std::string report_address() {
#ifdef SORVANE_TEST_BUILD
  // Lets tests point reports at a receiver they start on loopback.
  if (const char* test_address = std::getenv("SORVANE_TEST_ERROR_TRACKING_DSN")) return test_address;
#endif
  return config::release::error_tracking_dsn;
}

}  // namespace sorvane::crash_reporting
