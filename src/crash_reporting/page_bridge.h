#pragma once
// The page's error reports: its breadcrumbs, envelopes and scope changes, handed to the client.
#include <memory>
#include <vector>

#include "crash_reporting/client.h"
#include "main/startup.h"

namespace sorvane::crash_reporting {

// The shell commands "plugin:sentry|breadcrumb" ({"breadcrumb": object}), "plugin:sentry|envelope"
// ({"envelope": text}) and "plugin:sentry|scope" ({"user", "tags", "extra", "contexts"}: each
// optional). Each answers null, or the standard invalid-argument text. Main thread.
std::vector<startup::ShellCommand> error_report_commands(std::shared_ptr<ErrorTrackingClient> client);

}  // namespace sorvane::crash_reporting
