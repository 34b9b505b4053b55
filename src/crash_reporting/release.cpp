/*
 * Builds the release name once and returns that same string afterwards.
 */
#include "crash_reporting/release.h"

namespace sorvane::crash_reporting {

const std::string& release_name() {
  static const std::string name = std::string("sorvane-ai@") + SORVANE_VERSION;
  return name;
}

}  // namespace sorvane::crash_reporting
