/*
 * Fills the shell's builder from the dispatcher, the command line and, when there is one, the
 * error client. The dispatcher is stored as a pointer, so it has to outlive the builder and the
 * shell that takes the builder over.
 */
#include "app/app_builder.h"

#include "config/embedded.h"
#include "crash_reporting/error_tracking.h"
#include "crash_reporting/page_bridge.h"

namespace sorvane::app {

startup::AppBuilder make_app_builder(Dispatcher& dispatcher, std::shared_ptr<startup::ErrorTrackingClient> error_client,
                                     std::vector<std::string> arguments) {
  startup::AppBuilder builder;
  builder.plugins.push_back("updater");
  builder.dispatcher = &dispatcher;
  if (error_client) {
    builder.plugins.push_back("error-report-bridge");
    for (auto& command : crash_reporting::error_report_commands(error_client->client))
      builder.shell_commands.push_back({std::move(command.name), std::move(command.run)});
    builder.page_scripts.emplace_back(config::error_report_script());
    // Moved last, because the commands above are made from the client it points to.
    builder.error_client = std::move(error_client);
  }
  builder.arguments = std::move(arguments);
  return builder;
}

}  // namespace sorvane::app
