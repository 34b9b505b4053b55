// Random bytes from the system's CNG generator.
#include <windows.h>
// After windows.h: bcrypt.h needs its types.
#include <bcrypt.h>

#include <algorithm>

#include "platform/random.h"

namespace sorvane::platform {

Result<void> random_bytes(std::span<uint8_t> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(out.size() - filled, 0x10000000));
    const NTSTATUS status = BCryptGenRandom(nullptr, out.data() + filled, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0)
      return Error{ErrorKind::other, "the system's random generator failed (status " +
                                         std::to_string(static_cast<unsigned long>(status)) + ")"};
    filled += chunk;
  }
  return {};
}

}  // namespace sorvane::platform
