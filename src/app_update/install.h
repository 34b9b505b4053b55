#pragma once
// Installing a verified update package: the package kind by its first bytes, the installer
// written to a private folder, its argument table, its start, and the end of this process.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_update/update_check.h"
#include "base/result.h"
#include "platform/launch.h"

namespace sorvane::app_update {

enum class PackageKind {
  executable,          // "\x7fELF": the Linux build's installer kind
  windows_executable,  // "MZ": an NSIS installer, the Windows build's kind
  windows_installer,   // D0 CF 11 E0 A1 B1 1A E1: an MSI package
  zip,                 // "PK" and a ZIP record mark
  unknown,
};

PackageKind package_kind(std::string_view bytes);

// An installer taken out of a package, of a kind that `system` starts.
struct Installer {
  PackageKind kind = PackageKind::unknown;
  std::string bytes;
};

// The installer that `package` holds for `system`: the package itself when it is of a kind that
// system starts (an executable on Linux; an NSIS installer or an MSI package on Windows), else
// the first entry of a ZIP archive that is one (on Windows: whose name ends in ".exe" or ".msi",
// and which then must be one); "invalid updater binary format" or "binary for the current target
// not found in the archive" otherwise. Pure.
platform::Result<Installer> installer_of(std::string_view package, uint64_t max_bytes,
                                         platform::InstallerStart system = platform::installer_start());

// "/P", "/UPDATE", and with the relaunch request "/R", "/ARGS" and the application's arguments,
// each its own argument. Pure.
std::vector<std::string> installer_arguments(bool relaunch, const std::vector<std::string>& app_arguments);

// What the Windows shell is handed to start an installer in the passive mode.
struct ShellStart {
  std::string file;
  std::string parameters;  // the arguments, each escaped, joined by single blanks
  friend bool operator==(const ShellStart&, const ShellStart&) = default;
};

// An NSIS installer is started itself with installer_arguments; an MSI package by msiexec
// (`system_root` followed by "\System32\msiexec.exe", plain "msiexec.exe" without one) with
// "/i", the package, "/passive", "/promptrestart" and, with the relaunch request,
// "AUTOLAUNCHAPP=True" and LAUNCHAPPARGS="<the arguments>". Pure.
ShellStart windows_installer_start(PackageKind kind, const std::string& installer_path, bool relaunch,
                                   const std::vector<std::string>& app_arguments,
                                   const std::optional<std::string>& system_root);

// What an installation does around the installer start; tests replace `end_process`.
struct InstallHooks {
  std::function<void()> before_exit = [] {};
  // Ends the process with exit code 0; by default flushes stdio and exits at once.
  std::function<void()> end_process;
};

// Verifies `package` against the record, writes its installer to a new private folder, runs
// `before_exit`, starts the installer (start_detached on Linux, shell_open on Windows) and calls
// `end_process`. Returns only when `end_process`
// returns (tests) or with the failure's text. Any thread.
platform::Result<void> install_update(const UpdateRecord& record, std::string_view package, const UpdaterConfig& config,
                                      const InstallHooks& hooks, const std::vector<std::string>& app_arguments);

}  // namespace sorvane::app_update
