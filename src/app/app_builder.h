#pragma once
// What the desktop shell is built with.
#include <memory>
#include <string>
#include <vector>

#include "runtime/dispatch.h"
#include "shell/startup.h"

namespace sorvane::app {

// The updater plugin, `dispatcher` and the command line after the program's name; and, only when
// crash reporting runs (`error_client` set), the error-report bridge: its three "plugin:sentry"
// commands for `error_client` and the script that makes the page report its uncaught errors.
// Without it the page gets neither, so it reports nothing.
startup::AppBuilder make_app_builder(Dispatcher& dispatcher, std::shared_ptr<startup::ErrorTrackingClient> error_client,
                                     std::vector<std::string> arguments);

}  // namespace sorvane::app
