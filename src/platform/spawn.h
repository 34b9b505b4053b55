#pragma once
// Starting helper programs with an argument vector only: no shell ever reads the arguments.
#include <chrono>
#include <string>
#include <vector>

#include "base/result.h"

namespace sorvane::platform {

// Runs argv[0] (looked up on PATH) with `argv`, its standard streams on /dev/null, and waits up
// to `timeout` for it. Answers its exit status; a program still running after `timeout` counts as
// started (status 0) and is reaped in the background. Fails when it cannot be started or died
// by a signal. Thread-safe; blocks the calling thread.
Result<int> run_program(const std::vector<std::string>& argv, std::chrono::milliseconds timeout);

}  // namespace sorvane::platform
