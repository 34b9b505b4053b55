#include <windows.h>
// After windows.h: the command-line parser needs its types.
#include <shellapi.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "platform/pause_testing.h"
#include "platform/process.h"
#include "platform/win32/wide.h"

namespace sorvane::platform {

unsigned usable_cores() {
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    unsigned count = 0;
    for (; process != 0; process &= process - 1) ++count;
    return count;
  }
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? static_cast<unsigned>(info.dwNumberOfProcessors) : 1u;
}

// Windows has no call that fills a range's pages for writing; reading and writing back one byte
// of each page takes its fault here instead of at the caller's first write.
void prepare_for_writing(void* data, std::size_t bytes) {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  const std::uintptr_t page = info.dwPageSize;
  const auto at = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t end = at + bytes;
  for (std::uintptr_t p = (at + page - 1) & ~(page - 1); p < end; p += page) {
    volatile char* byte = reinterpret_cast<volatile char*>(p);
    *byte = *byte;
  }
}

// The performance counter is cheap to read on Windows; no coarser clock is needed.
std::chrono::nanoseconds cheap_clock_now() { return std::chrono::steady_clock::now().time_since_epoch(); }

std::vector<std::string> utf8_arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(win32::narrow(wide[i]));
  LocalFree(wide);
  return out;
}

}  // namespace sorvane::platform

#ifdef SORVANE_TEST_BUILD
namespace sorvane::platform {
namespace {

// The variable's value in UTF-8; empty when unset.
std::string environment_text(const wchar_t* name) {
  std::wstring value(256, L'\0');
  for (;;) {
    const DWORD n = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) return {};
    if (n < value.size()) {
      value.resize(n);
      return win32::narrow(value);
    }
    value.resize(n);
  }
}

}  // namespace

void testing_pause_point(std::string_view point) {
  const std::string at = environment_text(L"SORVANE_TEST_PAUSE_AT");
  if (at.empty() || point != at) return;
  if (const std::string mark = environment_text(L"SORVANE_TEST_PAUSE_MARK"); !mark.empty())
    (void)create_empty_file(mark);
  const std::string ms = environment_text(L"SORVANE_TEST_PAUSE_MS");
  Sleep(ms.empty() ? 60000 : static_cast<DWORD>(std::strtoul(ms.c_str(), nullptr, 10)));
}

}  // namespace sorvane::platform
#endif
