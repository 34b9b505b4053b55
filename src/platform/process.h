#pragma once
// This process itself: work on a thread with a stack of a chosen size, and starting again.
#include <cstddef>
#include <functional>

#include "base/result.h"

namespace sorvane::platform {

// Runs `work` on a new thread whose stack holds `stack_bytes`, and waits until it returns.
// Fails, without running `work`, when the thread cannot be created. Any thread.
Result<void> run_with_stack(std::size_t stack_bytes, const std::function<void()>& work);

// Replaces this process by a new start of its own executable with `argv` (null-terminated).
// Returns only when that failed, with the OS's error.
Error start_again(char** argv);

}  // namespace sorvane::platform
