// The error-report bridge as the shell is given it: there only while crash reporting runs, and
// then the page's script comes with it and an envelope of the page reaches the client scrubbed.
#include <gtest/gtest.h>

#include "app/app_builder.h"
#include "config/embedded.h"
#include "config/permissions.h"
#include "crash_reporting/client.h"
#include "crash_reporting/error_tracking.h"
#include "crash_reporting/init.h"
#include "platform/dialogs.h"
#include "runtime/flags.h"
#include "shell/bridge.h"
#include "support/recording_transport.h"

namespace sorvane::app {
namespace {

using nlohmann::json;

constexpr const char* sentry_commands[] = {"plugin:sentry|breadcrumb", "plugin:sentry|envelope", "plugin:sentry|scope"};

// One event as the page's script hands it over after an uncaught error in the page's own code.
const std::string page_event =
    R"({"event_id":"0123456789abcdef0123456789abcdef","timestamp":1766100000.5,"platform":"javascript",)"
    R"("level":"error","exception":{"values":[{"type":"TypeError","value":"no size for /home/ann/Tax/2026.pdf",)"
    R"("mechanism":{"type":"onerror","handled":false},"stacktrace":{"frames":[)"
    R"({"function":"deliver","filename":"user-script:1","lineno":50,"colno":19},)"
    R"({"function":"forEach","filename":"[native code]"},)"
    R"({"function":"readSize","filename":"sorvane://localhost/assets/index-DRw8gnVQ.js?v=2","lineno":1,"colno":4120})"
    R"(]}}]}})";
const std::string page_envelope =
    "{\"event_id\":\"0123456789abcdef0123456789abcdef\"}\n{\"type\":\"event\"}\n" + page_event + "\n";

class ErrorReportBridgeTest : public ::testing::Test {
 protected:
  // The answer of the bridge the shell builds from `builder`, to the page's request.
  Json call(startup::AppBuilder& builder, std::string_view cmd, Json args) {
    shell::Bridge bridge(dispatcher, config::bridge_grants(), "main");
    for (auto& command : builder.shell_commands) bridge.add_shell_command(command.name, command.run);
    Json answer;
    bridge.handle(dump_json(Json{{"cmd", cmd}, {"args", std::move(args)}}), true,
                  [&answer](Answer a) { answer = Json::parse(shell::reply_envelope(a)); });
    return answer;
  }

  platform::ScriptedDialogs dialogs;
  OperationFlags flags;
  Dispatcher dispatcher{CommandRows{}, dialogs, flags};
};

TEST_F(ErrorReportBridgeTest, WithCrashReportsOffThePageGetsNoScriptAndNoCommands) {
  auto builder = make_app_builder(dispatcher, nullptr, {"--automation"});
  EXPECT_EQ(builder.plugins, std::vector<std::string>{"updater"});
  EXPECT_TRUE(builder.page_scripts.empty());
  EXPECT_FALSE(builder.error_client);
  EXPECT_EQ(builder.arguments, std::vector<std::string>{"--automation"});
  const Json args[] = {{{"breadcrumb", {{"message", "m"}}}}, {{"envelope", page_envelope}}, {{"tags", {{"a", "b"}}}}};
  for (std::size_t i = 0; i < std::size(sentry_commands); ++i)
    EXPECT_EQ(call(builder, sentry_commands[i], args[i]),
              (Json{{"err", "Command " + std::string(sentry_commands[i]) + " not found"}}));
}

TEST_F(ErrorReportBridgeTest, WithCrashReportsOnAPageEventReachesTheClientScrubbed) {
  sorvane::testing::Recorder recorder;
  auto options = crash_reporting::client_options("");
  ASSERT_TRUE(options);
  options->transport = std::make_unique<sorvane::testing::RecordingTransport>(recorder);
  auto handle = std::make_shared<startup::ErrorTrackingClient>();
  handle->client = std::make_shared<crash_reporting::ErrorTrackingClient>(std::move(*options));

  auto builder = make_app_builder(dispatcher, handle, {});
  EXPECT_EQ(builder.plugins, (std::vector<std::string>{"updater", "error-report-bridge"}));
  EXPECT_EQ(builder.error_client, handle);
  ASSERT_EQ(builder.page_scripts.size(), 1u);
  EXPECT_EQ(builder.page_scripts[0], config::error_report_script());
  EXPECT_NE(builder.page_scripts[0].find("\"plugin:sentry|envelope\""), std::string::npos);
  ASSERT_EQ(builder.shell_commands.size(), std::size(sentry_commands));

  EXPECT_EQ(call(builder, "plugin:sentry|envelope", {{"envelope", page_envelope}}), (Json{{"ok", nullptr}}));
  ASSERT_EQ(recorder.sent.size(), 1u);
  for (const char* personal : {"/home/ann", "2026.pdf", "sorvane://", "?v=2"})
    EXPECT_EQ(recorder.sent[0].find(personal), std::string::npos) << personal << " in " << recorder.sent[0];
  const auto events = recorder.events();
  ASSERT_EQ(events.size(), 1u);
  const json& event = events[0];
  EXPECT_EQ(event["platform"], "javascript");
  EXPECT_EQ(event["release"], "sorvane-ai@0.1.0");
  EXPECT_EQ(event["environment"], "production");
  EXPECT_FALSE(event.contains("message"));
  const json& exception = event["exception"]["values"][0];
  EXPECT_EQ(exception["type"], "TypeError");
  EXPECT_FALSE(exception.contains("value"));
  EXPECT_EQ(exception["mechanism"], (json{{"type", "onerror"}, {"handled", false}}));
  EXPECT_EQ(exception["stacktrace"]["frames"],
            json::parse(R"([{"function":"deliver","filename":"user-script:1","lineno":50,"colno":19},)"
                        R"({"function":"forEach","filename":"[native code]"},)"
                        R"({"function":"readSize","filename":"index-DRw8gnVQ.js",)"
                        R"("abs_path":"app:///assets/index-DRw8gnVQ.js","lineno":1,"colno":4120}])"));
}

}  // namespace
}  // namespace sorvane::app
