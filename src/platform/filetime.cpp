// File times: the conversions every platform shares.
#include "platform/metadata.h"

namespace sorvane::platform {

FileTime filetime_from_unix(int64_t seconds, uint32_t nanoseconds) {
  // Times before 1601 cannot be written as a FILETIME; clamp them to its epoch.
  const int64_t min_seconds = -static_cast<int64_t>(filetime_unix_epoch / 10'000'000);
  if (seconds < min_seconds) return FileTime{0};
  const __int128 ticks =
      static_cast<__int128>(seconds) * 10'000'000 + nanoseconds / 100 + static_cast<__int128>(filetime_unix_epoch);
  return FileTime{static_cast<uint64_t>(ticks)};
}

int64_t unix_seconds(FileTime t) {
  const __int128 delta = static_cast<__int128>(t.ticks) - static_cast<__int128>(filetime_unix_epoch);
  return static_cast<int64_t>(delta / 10'000'000);  // C++ division cuts toward zero
}

std::optional<int64_t> unix_seconds_since_1970(FileTime t) {
  if (t.ticks < filetime_unix_epoch) return std::nullopt;
  return unix_seconds(t);
}

}  // namespace sorvane::platform
