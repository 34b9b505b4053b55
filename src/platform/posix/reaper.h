#pragma once
// Internal to the POSIX layer: reaping a started program that this process does not wait for.
#include <sys/wait.h>

#include <cerrno>
#include <cstddef>

#include "platform/threads.h"

namespace sorvane::platform::detail {

// A thread that only waits needs little stack.
inline constexpr std::size_t reaper_stack = 64 * 1024;

// Waits for `pid` on a thread of its own, so it does not stay a zombie while this process lives;
// without a thread to be had, it stays one until this process ends.
inline void reap_in_background(pid_t pid) {
  auto reaper = Thread::start(reaper_stack, [pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  });
  if (reaper) reaper->detach();
}

}  // namespace sorvane::platform::detail
