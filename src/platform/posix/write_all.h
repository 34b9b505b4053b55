#pragma once
// Internal to the POSIX layer: the one write loop of every descriptor.
#include <string_view>

#include "base/result.h"

namespace sorvane::platform::posix {

// Writes all of `data` to the descriptor `fd`, retrying on EINTR and after short writes; fails
// with the OS error of the first write that fails.
Result<void> write_all(int fd, std::string_view data);

}  // namespace sorvane::platform::posix
