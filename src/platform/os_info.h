#pragma once
// What the operating system says about itself, for reports.
#include <string>

namespace sorvane::platform {

struct OsInfo {
  std::string name;     // e.g. "Linux"
  std::string version;  // major.minor.build, or "Unknown" when it cannot be read
};

// Asks the OS at the time of the call. Thread-safe.
OsInfo os_info();

// The version's first three decimal numbers joined by "."; "Unknown" when there are fewer.
// "6.1.0-18-amd64" gives "6.1.0". Pure.
std::string three_part_version(const std::string& release);

// The processor architecture and the OS family this program was built for.
const char* build_arch();
const char* build_os_family();

}  // namespace sorvane::platform
