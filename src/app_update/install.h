#pragma once
// Installing a verified update package: the package kind by its first bytes, the installer
// written to a private folder, its argument table, its start, and the end of this process.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app_update/update_check.h"
#include "base/result.h"

namespace sorvane::app_update {

enum class PackageKind {
  executable,          // "\x7fELF": this build's installer kind
  windows_executable,  // "MZ"
  windows_installer,   // D0 CF 11 E0 A1 B1 1A E1
  zip,                 // "PK" and a ZIP record mark
  unknown,
};

PackageKind package_kind(std::string_view bytes);

// The installer that `package` holds: the package itself when it is an executable, the first
// executable entry of a ZIP archive; "invalid updater binary format" or "binary for the current
// target not found in the archive" otherwise. Pure.
platform::Result<std::string> installer_of(std::string_view package, uint64_t max_bytes);

// "/P", "/UPDATE", and with the relaunch request "/R", "/ARGS" and the application's arguments,
// each its own argument. Pure.
std::vector<std::string> installer_arguments(bool relaunch, const std::vector<std::string>& app_arguments);

// What an installation does around the installer start; tests replace `end_process`.
struct InstallHooks {
  std::function<void()> before_exit = [] {};
  // Ends the process with exit code 0; by default flushes stdio and exits at once.
  std::function<void()> end_process;
};

// Verifies `package` against the record, writes its installer to a new private folder, runs
// `before_exit`, starts the installer and calls `end_process`. Returns only when `end_process`
// returns (tests) or with the failure's text. Any thread.
platform::Result<void> install_update(const UpdateRecord& record, std::string_view package, const UpdaterConfig& config,
                                      const InstallHooks& hooks, const std::vector<std::string>& app_arguments);

}  // namespace sorvane::app_update
