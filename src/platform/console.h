#pragma once
// The process's standard streams, written without the C library's buffering, for the
// headless modes that print to them.
#include <string_view>

#include "base/result.h"

namespace sorvane::platform {

// A write to a closed pipe then fails with an error instead of ending the process.
void ignore_broken_pipe();

// Writes all of `data` to standard output, or fails with the OS error.
Result<void> write_standard_output(std::string_view data);
// Writes all of `data` to standard error; a failure is ignored.
void write_standard_error(std::string_view data);

}  // namespace sorvane::platform
