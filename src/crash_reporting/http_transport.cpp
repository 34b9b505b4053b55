#include "crash_reporting/http_transport.h"

#include "net/http_client.h"

namespace sorvane::crash_reporting {

std::unique_ptr<Transport> make_transport(const std::optional<Dsn>& dsn) {
  if (!dsn) return std::make_unique<DiscardingTransport>();
  return std::make_unique<QueuedTransport>([dsn = *dsn](const std::string& envelope) {
    net::HttpRequest request;
    request.method = net::Method::post;
    request.url = envelope_url(dsn);
    request.headers = {{"Content-Type", "application/x-sentry-envelope"},
                       {"X-Sentry-Auth", auth_header(dsn, unix_time_now())}};
    request.body = envelope;
    // Short enough that the flush at exit and a crash report do not hang on a dead network.
    request.connect_timeout = std::chrono::seconds(5);
    request.total_timeout = std::chrono::seconds(15);
    request.max_redirects = 0;
    request.max_body_bytes = 1024 * 1024;
    auto response = net::send(request);
    return response && response->head.status >= 200 && response->head.status <= 299;
  });
}

}  // namespace sorvane::crash_reporting
