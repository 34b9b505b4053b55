#pragma once
// Starting a program that outlives this process, with an argument vector only (no shell).
#include <string>
#include <vector>

#include "base/result.h"

namespace sorvane::platform {

// Starts the executable at the absolute `path` with `args` (after argv[0], which is `path`) in a
// session of its own, its standard streams on /dev/null, and does not wait for it. Fails with the
// OS's text when it cannot be started (not executable, no such file). Thread-safe.
Result<void> start_detached(const std::string& path, const std::vector<std::string>& args);

}  // namespace sorvane::platform
