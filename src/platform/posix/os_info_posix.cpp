/*
 * Reports the running system's name and kernel version from uname, the release cut to three
 * numbers, along with an architecture and family fixed at build time.
 */
#include <sys/utsname.h>

#include <cctype>

#include "platform/os_info.h"

namespace sorvane::platform {

std::string three_part_version(const std::string& release) {
  std::string out;
  std::size_t i = 0;
  for (int part = 0; part < 3; ++part) {
    const std::size_t start = i;
    while (i < release.size() && std::isdigit(static_cast<unsigned char>(release[i]))) ++i;
    if (i == start) return "Unknown";
    if (part > 0) out += '.';
    out += release.substr(start, i - start);
    if (part < 2) {
      // A dot must follow each of the first two numbers, while anything may follow the third:
      // "6.8.0-45-generic" gives "6.8.0", but "6.8" gives "Unknown".
      if (i >= release.size() || release[i] != '.') return "Unknown";
      ++i;
    }
  }
  return out;
}

OsInfo os_info() {
  utsname names{};
  if (uname(&names) != 0) return {"Linux", "Unknown"};
  return {names.sysname, three_part_version(names.release)};
}

const char* build_arch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#else
  return "unknown";
#endif
}

const char* build_os_family() { return "linux"; }

}  // namespace sorvane::platform
