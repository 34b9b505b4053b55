#pragma once
// Bytes from the operating system's cryptographic random source.
#include <cstdint>
#include <span>

#include "base/result.h"

namespace sorvane::platform {

// Fills all of `out` from the kernel's random source (waiting, at most once per boot, until it is
// seeded; on Windows the system's CNG generator). Fails with the OS's error when the source cannot
// be read. Thread-safe.
Result<void> random_bytes(std::span<uint8_t> out);

}  // namespace sorvane::platform
