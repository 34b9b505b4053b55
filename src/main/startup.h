#pragma once
// The pieces app_main starts, in the order it starts them. Each is owned by its feature;
// startup_seams.cpp holds the entry points whose feature is not in this build yet.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "main/dispatch.h"
#include "platform/result.h"

namespace sorvane::startup {

// The headless storage report of `folder` (nullptr when the argument is missing); the exit code.
int run_storage_report(const char* folder);

// The error-tracking client; none when crash reports are off or not part of this build.
class ErrorTrackingClient;
std::shared_ptr<ErrorTrackingClient> init_crash_reporting();

// Package information, window and security configuration, permission sets, embedded page.
struct AppContext;
platform::Result<std::shared_ptr<AppContext>> build_app_context();

// What the shell's builder is given: its plugins in order, and the one command dispatcher.
struct AppBuilder {
  std::vector<std::string> plugins;
  Dispatcher* dispatcher = nullptr;
  std::shared_ptr<ErrorTrackingClient> error_client;
};

// Builds the window and web view and runs the event loop until the window closes.
// An error means the application could not be built.
platform::Result<void> run_desktop(AppBuilder builder, std::shared_ptr<AppContext> context);

// Called at the exit event: installs a downloaded, verified update when no operation runs.
void install_kept_update();

}  // namespace sorvane::startup

namespace sorvane {
// The program's entry point.
int app_main(int argc, char** argv);
}  // namespace sorvane
