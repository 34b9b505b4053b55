#pragma once
// The desktop shell's entry points, in the order the application starts them.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "config/app_context.h"
#include "platform/dialogs.h"
#include "runtime/answer.h"
#include "runtime/dispatch.h"

namespace sorvane::startup {

// The error-tracking client (crash_reporting/error_tracking.h); the shell only hands it on.
class ErrorTrackingClient;

// Package information, window and security configuration, permission sets, embedded page.
using config::AppContext;

// A command of a shell plugin, e.g. "plugin:sentry|envelope"; runs on the main thread. It can
// be called only when the window's grants name it.
struct ShellCommand {
  std::string name;
  std::function<Answer(const Json& args)> run;
};

// What the shell's builder is given: its plugins in order, the one command dispatcher, the
// commands the plugins add to the shell, the scripts they put into the page, and the command line
// after the program's name.
struct AppBuilder {
  std::vector<std::string> plugins;
  Dispatcher* dispatcher = nullptr;
  std::shared_ptr<ErrorTrackingClient> error_client;
  std::vector<ShellCommand> shell_commands;
  // Injected like the shell's own script (top frame of the application's own page, at document
  // start) and after it, in this order, so each finds window.__SORVANE__ defined.
  std::vector<std::string> page_scripts;
  std::vector<std::string> arguments;
};

// The pickers of the desktop: native dialogs on the main loop (in test builds, answers queued
// in the file named by SORVANE_TEST_PICKS when it is set). Lives as long as the process.
platform::Dialogs& desktop_dialogs();

// Builds the window and web view and runs the event loop until the window closes.
// An error means the application could not be built. Main thread.
platform::Result<void> run_desktop(AppBuilder builder, std::shared_ptr<AppContext> context);

// After the event loop: when a restart was requested, replaces this process by a new start of
// the same executable with `argv`. Returns only when there was none or the start failed.
void restart_if_requested(char** argv);

}  // namespace sorvane::startup
