/*
 * Starts crash reporting according to the process's role. The main process first clears left
 * dumps, then stops if reports are disabled; the reporter child skips both steps. Both build the
 * client from the same options, after which the child serves requests until it exits, while the
 * main process starts capture and returns the handle.
 */
#include "crash_reporting/init.h"

#include <cstdio>
#include <cstdlib>

#include "crash_reporting/http_transport.h"
#include "crash_reporting/preference.h"
#include "crash_reporting/release.h"
#include "crash_reporting/report_address.h"
#include "crash_reporting/reporter_server.h"
#include "crash_reporting/scrub.h"
#include "platform/crash_capture.h"

namespace sorvane::crash_reporting {

std::optional<ClientOptions> client_options(const std::string& address) {
  ClientOptions options;
  if (!address.empty()) {
    options.dsn = parse_dsn(address);
    if (!options.dsn) return std::nullopt;
  }
  options.release = release_name();
  options.environment = "production";
  options.max_breadcrumbs = 0;
  options.before_breadcrumb = [](nlohmann::json&) { return false; };
  options.before_send = scrub_event;
  // Reads `options.dsn`, so it follows the parsing; an empty address leaves that unset and gets
  // the discarding transport.
  options.transport = make_transport(options.dsn);
  return options;
}

std::shared_ptr<CrashReportingHandle> init_crash_reporting() {
  const bool reporter_child = platform::is_reporter_child();
  // Whether or not reports are on now, what an earlier reporter left goes.
  if (!reporter_child) remove_left_dumps();
  if (!reporter_child && !crash_reporting_enabled()) return nullptr;
  auto options = client_options(report_address());
  if (!options) {
    std::fprintf(stderr, "%s\n", invalid_dsn_text);
    std::exit(101);
  }
  auto handle = std::make_shared<CrashReportingHandle>();
  handle->client = std::make_shared<ErrorTrackingClient>(std::move(*options));
  if (reporter_child) {
    const int status = serve_crash_requests(*handle->client);
    // std::exit does not destroy local variables, so without this the reference held here would
    // never be released.
    handle.reset();
    std::exit(status);
  }
  platform::start_crash_capture();
  return handle;
}

}  // namespace sorvane::crash_reporting
