#include <windows.h>
// After windows.h: the command-line parser needs its types.
#include <shellapi.h>

#include "platform/process.h"
#include "platform/win32/wide.h"

namespace sorvane::platform {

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
