// Starting programs and handing files and links to the Windows shell.
#include <windows.h>
// After windows.h: it needs its types.
#include <shellapi.h>

#include "platform/launch.h"
#include "platform/win32/com_apartment.h"
#include "platform/win32/wide.h"

namespace sorvane::platform {
namespace {

// The shell's reasons for the results of 32 and less, in ShellExecuteW's own words; the results
// that are Win32 error numbers take the system's text.
Error shell_error(INT_PTR result) {
  // The cases cover two kinds of value: the SE_ERR_ codes, which exist only for ShellExecuteW and
  // need their own text, and a few results that share their numbers with Win32 errors.
  switch (result) {
    case 0:
      return Error{ErrorKind::other, "the system is out of memory or resources"};
    case SE_ERR_SHARE:
      return Error{ErrorKind::in_use, "a sharing violation occurred"};
    case SE_ERR_ASSOCINCOMPLETE:
    case SE_ERR_NOASSOC:
      return Error{ErrorKind::not_found, "no application is associated with the installer"};
    case SE_ERR_DDETIMEOUT:
    case SE_ERR_DDEFAIL:
    case SE_ERR_DDEBUSY:
      return Error{ErrorKind::other, "the DDE transaction failed"};
    case SE_ERR_DLLNOTFOUND:
      return Error{ErrorKind::not_found, "the specified DLL was not found"};
    // Only these results may go to win_error. SE_ERR_SHARE, for example, is 26, which as a Win32
    // error number means something unrelated, while 2 means a missing file in both sets.
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_ACCESS_DENIED:
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_BAD_FORMAT:
      return win32::win_error(static_cast<DWORD>(result));
    default:
      return Error{ErrorKind::other, "ShellExecuteW failed with code " + std::to_string(result)};
  }
}

}  // namespace

Result<void> start_detached(const std::string& path, const std::vector<std::string>& args) {
  // The quoted path goes first because a program expects its own name as argument 0; without it
  // the first real argument would be taken for the name.
  std::string line = quote_windows_argument(path);
  for (const auto& a : args) line += " " + quote_windows_argument(a);
  // Not const, because CreateProcessW may write into the command-line buffer while it parses it.
  std::wstring command = win32::widen(line);
  const std::wstring program = win32::native_path(path);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // The program is named separately from the command line, so Windows neither guesses where its
  // path ends nor searches for it. The child inherits no handles and is not attached to this
  // process's console.
  if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE,
                      DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr,
                      &startup, &process))
    return win32::last_error();
  // Closing both handles does not end the child; it only gives up this process's hold on it.
  // Success therefore means the process was created, not that it ran well.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return {};
}

Result<void> shell_open(const std::string& target, const std::string& parameters) {
  const std::wstring file = win32::widen(target), text = win32::widen(parameters);
  // Must stay alive across the ShellExecuteW call, which can hand the work to COM shell
  // extensions.
  const win32::ComApartment apartment;
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", file.c_str(), text.empty() ? nullptr : text.c_str(), nullptr, SW_SHOWNORMAL));
  // The returned HINSTANCE is really a number: above 32 is success, anything else is a reason for
  // shell_error.
  if (result <= 32) return shell_error(result);
  return {};
}

Result<void> open_link(const std::string& link) { return shell_open(link, ""); }

InstallerStart installer_start() { return InstallerStart::windows_shell; }

}  // namespace sorvane::platform
