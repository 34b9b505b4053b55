#include <windows.h>

#include "platform/console.h"
#include "platform/win32/wide.h"

namespace sorvane::platform {
namespace {

Result<void> write_standard(DWORD which, std::string_view data) {
  const HANDLE h = GetStdHandle(which);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return win32::win_error(ERROR_INVALID_HANDLE);
  return win32::write_all(h, data);
}

}  // namespace

// Windows sends no signal for a closed pipe: the write fails with ERROR_NO_DATA by itself.
void ignore_broken_pipe() {}

Result<void> write_standard_output(std::string_view data) { return write_standard(STD_OUTPUT_HANDLE, data); }

void write_standard_error(std::string_view data) { (void)write_standard(STD_ERROR_HANDLE, data); }

}  // namespace sorvane::platform
