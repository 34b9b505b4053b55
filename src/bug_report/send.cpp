/*
 * Takes a bug report from the command's arguments to a single POST. decode_bug_report fills a
 * BugReport, and send_bug_report turns it into an envelope, parses the address, makes a client and
 * posts once, without a retry. Each step that fails ends the work with its own sentence.
 */
#include "bug_report/send.h"

#include "bug_report/feedback.h"
#include "crash_reporting/dsn.h"
#include "crash_reporting/event_id.h"

namespace sorvane::bug_report {
namespace {

// Stands in both error texts of decode_email, which keeps their wording alike.
constexpr const char* diagnostics_type = "struct ReportDiagnostics";

std::string rejected_text(long status) {
  return "Sentry could not accept this report (HTTP " + std::to_string(status) + "). Try again later.";
}

// `email` of a ReportDiagnostics object: absent or null gives none; a repeated key is an error.
std::optional<std::string> email_of_object(const ArgReader& args, const Json& diagnostics) {
  std::optional<std::string> email;
  int seen = 0;
  for (auto it = diagnostics.begin(); it != diagnostics.end(); ++it) {
    if (it.key() != "email") continue;
    // Counted before the null test, so a null `email` followed by a string is still a duplicate.
    if (++seen > 1) args.fail("diagnostics", "duplicate field `email`");
    if (it->is_null()) continue;
    if (!it->is_string()) args.fail("diagnostics", invalid_type_message(*it, "a string"));
    email = it->get<std::string>();
  }
  return email;
}

// Takes the object form or a one-element array holding the e-mail by position; `[null]` gives
// none, just as a null `email` key does.
std::optional<std::string> decode_email(const ArgReader& args) {
  const auto diagnostics = args.optional<Json>("diagnostics");
  if (!diagnostics) return std::nullopt;
  if (diagnostics->is_object()) return email_of_object(args, *diagnostics);
  if (diagnostics->is_array()) {
    if (diagnostics->size() != 1)
      args.fail("diagnostics", "invalid length " + std::to_string(diagnostics->size()) + ", expected " +
                                   diagnostics_type + " with 1 element");
    const Json& email = (*diagnostics)[0];
    if (email.is_null()) return std::nullopt;
    if (!email.is_string()) args.fail("diagnostics", invalid_type_message(email, "a string"));
    return email.get<std::string>();
  }
  // fail throws, so no return value is needed after it.
  args.fail("diagnostics", invalid_type_message(*diagnostics, diagnostics_type));
}

}  // namespace

// Arguments are read in this order, so a bad `message` is reported before a bad `screenshot` or
// `diagnostics`. Length and image are checked only when the envelope is built.
BugReport decode_bug_report(const ArgReader& args) {
  BugReport report;
  report.message = args.required<std::string>("message");
  report.screenshot = args.optional<std::string>("screenshot");
  report.email = decode_email(args);
  return report;
}

Answer send_bug_report(const BugReport& report, const std::string& address, const PosterFactory& make_poster) {
  // Made first because the envelope carries it, and the same id is the answer on success.
  const std::string event_id = crash_reporting::new_event_id();
  auto envelope = build_feedback_envelope(event_id, report.message, report.screenshot, report.email);
  // Checked before the address, so a mistake in the user's input is reported even in a build
  // without an address.
  if (!envelope) return Answer::fail(envelope.error().text);
  if (address.empty()) return Answer::fail(not_configured_text);
  const auto dsn = crash_reporting::parse_dsn(address);
  if (!dsn) return Answer::fail(invalid_configuration_text);
  auto poster = make_poster();
  if (!poster) return Answer::fail(client_failed_text);
  const std::vector<Header> headers = {
      {"Content-Type", "application/x-sentry-envelope"},
      {"X-Sentry-Auth", crash_reporting::auth_header(*dsn, crash_reporting::unix_time_now())},
  };
  const auto status = poster->post(crash_reporting::envelope_url(*dsn), headers, *envelope);
  if (!status) return Answer::fail(no_response_text);
  // Redirects are not followed, so a 302 counts as a rejection too.
  if (*status < 200 || *status > 299) return Answer::fail(rejected_text(*status));
  return Answer::ok(event_id);
}

}  // namespace sorvane::bug_report
