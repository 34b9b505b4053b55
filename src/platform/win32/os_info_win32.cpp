// What Windows says about itself. GetVersionEx answers what the program's manifest declares, so
// the kernel's own RtlGetVersion is asked.
#include <windows.h>

#include "platform/os_info.h"

namespace sorvane::platform {

OsInfo os_info() {
  using RtlGetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  // Through void* first: GetProcAddress's type names no arguments.
  const auto get =
      ntdll ? reinterpret_cast<RtlGetVersion>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
            : nullptr;
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (get == nullptr || get(&info) != 0) return {"Windows", "Unknown"};
  return {"Windows", std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion) + "." +
                         std::to_string(info.dwBuildNumber)};
}

const char* build_arch() { return "x86_64"; }

const char* build_os_family() { return "windows"; }

}  // namespace sorvane::platform
