#pragma once
// The pieces app_main starts, in the order it starts them. Each is owned by its feature;
// startup_seams.cpp holds the entry points whose feature is not in this build yet.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "main/dispatch.h"
#include "platform/dialogs.h"
#include "platform/result.h"

namespace sorvane::config {
struct AppContext;
platform::Result<std::shared_ptr<AppContext>> build_app_context();
}  // namespace sorvane::config

namespace sorvane::startup {

// The headless storage report of `folder` (nullptr when the argument is missing); the exit code.
int run_storage_report(const char* folder);

// The error-tracking client; none when crash reports are off or not part of this build.
class ErrorTrackingClient;
std::shared_ptr<ErrorTrackingClient> init_crash_reporting();

// Package information, window and security configuration, permission sets, embedded page
// (config/app_context.h).
using config::AppContext;
using config::build_app_context;

// A command of a shell plugin, e.g. "plugin:sentry|envelope"; runs on the main thread. It can
// be called only when the window's grants name it.
struct ShellCommand {
  std::string name;
  std::function<Answer(const Json& args)> run;
};

// What the shell's builder is given: its plugins in order, the one command dispatcher, the
// commands the plugins add to the shell, and the command line after the program's name.
struct AppBuilder {
  std::vector<std::string> plugins;
  Dispatcher* dispatcher = nullptr;
  std::shared_ptr<ErrorTrackingClient> error_client;
  std::vector<ShellCommand> shell_commands;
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

// Called at the exit event: installs a downloaded, verified update when no operation runs.
void install_kept_update();

}  // namespace sorvane::startup

namespace sorvane {
// The program's entry point.
int app_main(int argc, char** argv);
}  // namespace sorvane
