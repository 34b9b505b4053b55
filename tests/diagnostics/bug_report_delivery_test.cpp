/*
 * Runs the bug report command from its JSON arguments through to an HTTPS request received by a
 * server the fixture owns. SetUp points the environment at that server, run() decodes the
 * arguments and executes the command, and the tests compare the returned answer with the requests
 * the server recorded. The environment has to be set before run(), and TearDown clears it so that
 * later tests in the same process don't inherit it.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include "bug_report/send.h"
#include "inspect/base64.h"
#include "net/https_test_server.h"
#include "platform/dialogs.h"
#include "runtime/channel.h"
#include "runtime/flags.h"
#include "support/temp_tree.h"

namespace sorvane::bug_report {
namespace {

class BugReportDelivery : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.running());
    setenv("SORVANE_TEST_CA_FILE", server_.ca_file().c_str(), 1);
    const std::string address = "https://0123456789abcdef0123456789abcdef@" + server_.host() + "/42";
    setenv("SORVANE_TEST_ERROR_TRACKING_DSN", address.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("SORVANE_TEST_ERROR_TRACKING_DSN");
    unsetenv("SORVANE_TEST_CA_FILE");
  }
  Answer run(const Json& args) {
    platform::ScriptedDialogs dialogs;  // never shown: a bug report opens no dialog
    OperationFlags flags;
    CommandContext context{"send_bug_report", dialogs, flags, unheard_channels()};
    return decode_send_bug_report(ArgReader("send_bug_report", args))(context);
  }
  // The order matters: dir_ is built before server_, whose initialiser takes its root, and is
  // destroyed after it.
  sorvane::testing::TempTree dir_;
  sorvane::testing::HttpsTestServer server_{dir_.root()};
};

TEST_F(BugReportDelivery, OnePostReachesTheEnvelopeEndpoint) {
  server_.set_route("/api/42/envelope/", {{"status", 200}, {"body", "{\"id\":\"x\"}"}});
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";
  // The spaces around the message must be gone from the envelope, which has to hold exactly
  // "Export failed".
  const Answer answer = run(Json{{"message", " Export failed "},
                                 {"screenshot", inspect::base64_encode(png)},
                                 {"diagnostics", {{"email", "me@example.com"}}}});
  ASSERT_TRUE(answer.is_ok()) << answer.error();
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& request = requests[0];
  EXPECT_EQ(request["method"], "POST");
  EXPECT_EQ(request["path"], "/api/42/envelope/");
  const std::string body = request["body"];
  // The command answers with the event id, the same one that opens the envelope's first line.
  EXPECT_TRUE(body.starts_with("{\"event_id\":\"" + answer.value().get<std::string>() + "\"}\n")) << body;
  EXPECT_NE(body.find("\"contact_email\":\"me@example.com\""), std::string::npos);
  EXPECT_NE(body.find("\"message\":\"Export failed\""), std::string::npos);
  EXPECT_TRUE(body.ends_with("pixels\n"));
  const std::string headers = request["headers"].dump();
  EXPECT_NE(headers.find("application/x-sentry-envelope"), std::string::npos) << headers;
  EXPECT_NE(headers.find("Sentry sentry_key=0123456789abcdef0123456789abcdef, sentry_version=7, sentry_timestamp="),
            std::string::npos);
}

TEST_F(BugReportDelivery, RefusalsAndRedirectsAnswerTheirStatus) {
  for (int status : {302, 429, 500}) {
    // The redirect points back to this server, so a client that followed the 302 would show up in
    // requests_to("/moved").
    server_.set_route("/api/42/envelope/", {{"status", status}, {"headers", {{"Location", server_.url("/moved")}}}});
    const Answer answer = run(Json{{"message", "m"}});
    ASSERT_FALSE(answer.is_ok());
    EXPECT_EQ(answer.error(),
              "Sentry could not accept this report (HTTP " + std::to_string(status) + "). Try again later.");
  }
  EXPECT_TRUE(server_.requests_to("/moved").empty());
}

TEST_F(BugReportDelivery, NoServiceMeansNoConfirmation) {
  // Replaces the address from SetUp with a loopback port where no server is expected, so there is
  // no HTTP status to report and the answer must differ from a refusal.
  setenv("SORVANE_TEST_ERROR_TRACKING_DSN", "https://k@127.0.0.1:9/42", 1);
  const Answer answer = run(Json{{"message", "m"}});
  ASSERT_FALSE(answer.is_ok());
  EXPECT_EQ(answer.error(), "Could not confirm delivery. Check your connection and try again.");
}

}  // namespace
}  // namespace sorvane::bug_report
