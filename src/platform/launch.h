#pragma once
// Starting a program that outlives this process, and handing a file or a link to the desktop.
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace sorvane::platform {

// Starts the executable at the absolute `path` with `args` (after argv[0], which is `path`) in a
// session of its own (on Windows detached from this console, the arguments quoted as the C
// runtime reads them back), its standard streams on the null device, and does not wait for it.
// Fails with the OS's text when it cannot be started (not executable, no such file). Thread-safe.
Result<void> start_detached(const std::string& path, const std::vector<std::string>& args);

// Hands `target`, a file or a link, to the Windows shell: ShellExecuteW with the verb "open",
// `parameters` as its command-line text, no working folder, the window shown normally; does not
// wait for what it starts. A result of 32 or less fails with the shell's reason ("a sharing
// violation occurred", "no application is associated with the installer", the OS's text for a
// missing file, ...). Other systems have no such shell: the call fails there without starting
// anything. Thread-safe; enters COM on the calling thread for the call.
Result<void> shell_open(const std::string& target, const std::string& parameters);

// Opens `link` (a URL such as "steam://...") with the desktop's handler of its scheme: on
// Windows through shell_open, on Linux by running xdg-open and waiting up to 30 seconds for its
// exit status, which must be 0. Fails when no handler took it. Blocks the calling thread.
Result<void> open_link(const std::string& link);

// `arg` written for a Windows command line so that the C runtime's parser (CommandLineToArgvW)
// reads it back unchanged: quoted when empty or holding a blank or a quotation mark, each
// quotation mark and the backslashes before it escaped. Pure; any platform.
std::string quote_windows_argument(std::string_view arg);

// How an update's installer is started on this system: an executable of this system started by
// start_detached (Linux), or an installer package handed to shell_open (Windows).
enum class InstallerStart { executable, windows_shell };
InstallerStart installer_start();

}  // namespace sorvane::platform
