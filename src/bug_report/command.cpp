// The command `send_bug_report` over the HTTPS client.
#include "bug_report/send.h"
#include "crash_reporting/report_address.h"
#include "net/http_client.h"

namespace sorvane::bug_report {
namespace {

// Each report gets its own request: the whole exchange within 30 s, a redirect answered as it is.
class HttpsPoster final : public ReportPoster {
 public:
  std::optional<long> post(const std::string& url, const std::vector<Header>& headers,
                           const std::string& body) override {
    net::HttpRequest request;
    request.method = net::Method::post;
    request.url = url;
    for (const auto& h : headers) request.headers.push_back({h.name, h.value});
    request.body = body;
    request.total_timeout = std::chrono::seconds(30);
    request.max_redirects = 0;
    // The answer's body is never read; a small cap keeps an odd answer from costing memory.
    request.max_body_bytes = 1024 * 1024;
    auto response = net::send(request);
    if (!response) return std::nullopt;
    return response->head.status;
  }
};

}  // namespace

Work decode_send_bug_report(const ArgReader& args) {
  BugReport report = decode_bug_report(args);
  return [report = std::move(report)](CommandContext&) {
    return send_bug_report(report, crash_reporting::report_address(), [] { return std::make_unique<HttpsPoster>(); });
  };
}

CommandRows commands() { return {{"send_bug_report", Run::task, decode_send_bug_report}}; }

}  // namespace sorvane::bug_report
