#pragma once
// The release name that error reports carry.
#include <string>

namespace sorvane::crash_reporting {

// "sorvane-ai@<version>": the package name, "@" and the build's version; made once. Thread-safe.
const std::string& release_name();

}  // namespace sorvane::crash_reporting
