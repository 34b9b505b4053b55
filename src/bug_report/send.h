#pragma once
// `send_bug_report`: one feedback envelope posted straight to the error-tracking service.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/dispatch.h"

namespace sorvane::bug_report {

inline constexpr const char* not_configured_text = "Bug reports are not set up in this build.";
inline constexpr const char* invalid_configuration_text = "Invalid reporting configuration.";
inline constexpr const char* client_failed_text = "Could not start the report request.";
inline constexpr const char* no_response_text = "Could not confirm delivery. Check your connection and try again.";

struct BugReport {
  std::string message;
  std::optional<std::string> screenshot;
  std::optional<std::string> email;
};

struct Header {
  std::string name;
  std::string value;
};

// One HTTP client made for one report: 30 s for the whole request, redirects not followed.
class ReportPoster {
 public:
  virtual ~ReportPoster() = default;
  // POSTs `body`; the response status, or nullopt when no response came. Blocking.
  virtual std::optional<long> post(const std::string& url, const std::vector<Header>& headers,
                                   const std::string& body) = 0;
};

// Makes the client; nullptr when it cannot be created.
using PosterFactory = std::function<std::unique_ptr<ReportPoster>()>;

// The steps of a report in order: envelope, address, client, request. Answers the event id or
// the sentence of the first failure. `address` empty means this build has no address. Blocking;
// any thread.
Answer send_bug_report(const BugReport& report, const std::string& address, const PosterFactory& make_poster);

// Reads `message`, `screenshot`, `diagnostics` (an object with `email`, or a one-element array).
// Throws InvalidArgs on a bad argument.
BugReport decode_bug_report(const ArgReader& args);

// The command: decodes the arguments; the work sends with the built-in address over HTTPS.
Work decode_send_bug_report(const ArgReader& args);

// The row send_bug_report.
CommandRows commands();

}  // namespace sorvane::bug_report
