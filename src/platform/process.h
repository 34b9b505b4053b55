#pragma once
// This process itself: work on a thread with a stack of a chosen size, and starting again.
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "base/result.h"

namespace sorvane::platform {

// Runs `work` on a new thread whose stack holds `stack_bytes`, and waits until it returns.
// Fails, without running `work`, when the thread cannot be created. Any thread.
Result<void> run_with_stack(std::size_t stack_bytes, const std::function<void()>& work);

// The processors this process may run on (its affinity mask, which `taskset` and container
// limits narrow), at least 1. Any thread.
unsigned usable_cores();

// A reading of the monotonic clock (std::chrono::steady_clock's) cheap enough to take at every
// entry of a walk. Never ahead of that clock; it may lag it, by about a timer tick on a busy
// machine and more after the processor was idle. Any thread.
std::chrono::nanoseconds cheap_clock_now();

// Asks for the whole pages within [data, data + bytes) to be made present and writable now, so
// that writes to them later take no page fault each: for memory just allocated, whose pages the
// system otherwise provides one at a time at their first write. Their content is kept, and
// nothing is reported: where the system cannot, the pages come at their first write as before.
// No other thread may write the range meanwhile. Any thread; threads may prepare disjoint
// ranges at once.
void prepare_for_writing(void* data, std::size_t bytes);

// The program's arguments as UTF-8, its own name first: `argv` as given on POSIX; on Windows
// the UTF-16 command line, since `argv` there is in the ANSI code page.
std::vector<std::string> utf8_arguments(int argc, char** argv);

// Replaces this process by a new start of its own executable with `argv` (null-terminated).
// Returns only when that failed, with the OS's error.
Error start_again(char** argv);

}  // namespace sorvane::platform
