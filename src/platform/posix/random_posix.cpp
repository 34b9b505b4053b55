#include <sys/random.h>

#include "platform/os_error.h"
#include "platform/random.h"

namespace sorvane::platform {

// getrandom may return fewer bytes than asked, or none when a signal interrupts it.
Result<void> random_bytes(std::span<uint8_t> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    const ssize_t n = getrandom(out.data() + filled, out.size() - filled, 0);
    if (n >= 0) {
      filled += static_cast<std::size_t>(n);
    } else if (errno != EINTR) {
      return last_os_error();
    }
  }
  return {};
}

}  // namespace sorvane::platform
