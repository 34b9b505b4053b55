#pragma once
// Bytes from the operating system's cryptographic random source.
#include <cstdint>
#include <span>

#include "base/result.h"

namespace sorvane::platform {

// Fills all of `out` from the kernel's random source (waiting, at most once per boot, until it is
// seeded). Fails with the OS's error when the source cannot be read. Thread-safe. POSIX only: no
// part of the Windows build asks for it.
Result<void> random_bytes(std::span<uint8_t> out);

}  // namespace sorvane::platform
