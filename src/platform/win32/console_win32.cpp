#include <windows.h>

#include "platform/console.h"
#include "platform/win32/wide.h"

namespace sorvane::platform {
namespace {

Result<void> write_all(DWORD which, std::string_view data) {
  const HANDLE h = GetStdHandle(which);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return win32::win_error(ERROR_INVALID_HANDLE);
  while (!data.empty()) {
    const DWORD chunk = data.size() > 0x10000000 ? 0x10000000 : static_cast<DWORD>(data.size());
    DWORD n = 0;
    if (!WriteFile(h, data.data(), chunk, &n, nullptr)) return win32::last_error();
    data.remove_prefix(n);
  }
  return {};
}

}  // namespace

// Windows sends no signal for a closed pipe: the write fails with ERROR_NO_DATA by itself.
void ignore_broken_pipe() {}

Result<void> write_standard_output(std::string_view data) { return write_all(STD_OUTPUT_HANDLE, data); }

void write_standard_error(std::string_view data) { (void)write_all(STD_ERROR_HANDLE, data); }

}  // namespace sorvane::platform
