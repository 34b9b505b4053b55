#pragma once
// Internal to the POSIX layer: handing something to the desktop's opener.
#include <chrono>
#include <string>

#include "base/result.h"

namespace sorvane::platform::posix {

// Runs xdg-open with `target` as its one argument, no shell reading it, and waits up to `timeout`
// for its exit status (run_program's rules). The caller makes sure `target` cannot be read as an
// option: a link with its scheme, or an absolute path. Fails when it cannot be started, dies by a signal or ends
// with a status other than 0. Blocks the calling thread.
Result<void> xdg_open(const std::string& target, std::chrono::milliseconds timeout);

}  // namespace sorvane::platform::posix
