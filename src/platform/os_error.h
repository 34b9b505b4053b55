#pragma once
// Errors built from the operating system's error numbers.
#include <cerrno>
#include <string>

#include "base/result.h"

namespace sorvane::platform {

// The OS error text for errno `code`: "<strerror> (os error N)".
std::string os_error_text(int code);
// An Error built from errno `code`, with the kind mapped from it.
Error os_error(int code);
inline Error last_os_error() { return os_error(errno); }

}  // namespace sorvane::platform
