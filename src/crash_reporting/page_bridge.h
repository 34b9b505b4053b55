#pragma once
// The page's error reports: its breadcrumbs, envelopes and scope changes, handed to the client.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/json.h"
#include "crash_reporting/client.h"
#include "runtime/answer.h"

namespace sorvane::crash_reporting {

// One command the shell adds for the page, under its full name.
struct BridgeCommand {
  std::string name;
  std::function<Answer(const Json& args)> run;
};

// The shell commands "plugin:sentry|breadcrumb" ({"breadcrumb": object}), "plugin:sentry|envelope"
// ({"envelope": text}) and "plugin:sentry|scope" ({"user", "tags", "extra", "contexts"}: each
// optional). Each answers null, or the standard invalid-argument text. Main thread. The page
// reaches "plugin:sentry|envelope" through the bridge's script (error_report_script.js here,
// embedded as config::error_report_script()), which the shell puts into the page beside them.
std::vector<BridgeCommand> error_report_commands(std::shared_ptr<ErrorTrackingClient> client);

}  // namespace sorvane::crash_reporting
