// The dispatcher end to end through sorvane-invoke.
#include <gtest/gtest.h>

#include "platform/drives.h"
#include "support/command_args.h"
#include "support/harness_client.h"
#include "support/temp_tree.h"

namespace sorvane::testing {
namespace {

// Answers are checked by position, so lines[i] belongs to request i + 1. The first request shows
// that command names are matched with their letter case: "Scan" is not found.
TEST(CoreCommands, AnswersThroughTheHarness) {
  TempTree home;
  const auto lines = run_harness(home.root(), {
                                                  {{"id", 1}, {"cmd", "Scan"}},
                                                  {{"id", 2}, {"cmd", "cancel"}},
                                                  {{"id", 3}, {"cmd", "open_disk_settings"}},
                                                  {{"id", 4}, {"cmd", "protected_folders_blocked"}},
                                                  {{"id", 5}, {"cmd", "start_disk_scan"}},
                                                  {{"id", 6}, {"cmd", "fixed_drives"}},
                                              });
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], (HJson{{"id", 1}, {"err", "Command Scan not found"}}));
  // A command with nothing to return still answers with an "ok" key, holding null.
  EXPECT_EQ(lines[1], (HJson{{"id", 2}, {"ok", nullptr}}));
  EXPECT_EQ(lines[2], (HJson{{"id", 3}, {"err", "Open System Settings → Privacy & Security → Full Disk Access."}}));
  EXPECT_EQ(lines[3], (HJson{{"id", 4}, {"ok", false}}));
  EXPECT_EQ(lines[4], (HJson{{"id", 5}, {"ok", false}}));
  // The expected list is computed here in the test process, so the check holds whatever drives the
  // machine has.
  EXPECT_EQ(lines[5]["ok"], HJson(platform::list_fixed_drives()));
}

// The first line does not parse and the second parses but has no id. Each must cost one error
// answer and leave the third, well-formed request unharmed.
TEST(CoreCommands, BadLinesAreAnsweredAndTheHarnessGoesOn) {
  TempTree home;
  HarnessClient h(home.root());
  h.send_raw("this is not json");
  h.send_raw(R"({"cmd":"cancel"})");
  h.request(7, "cancel");
  EXPECT_EQ(h.answer(7), (HJson{{"id", 7}, {"ok", nullptr}}));
  EXPECT_EQ(h.finish(), 0);
  const auto lines = h.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[0].contains("err"));
  // With no id to echo, the answer leaves the key out, so these lines can only be found by
  // position.
  EXPECT_FALSE(lines[0].contains("id"));
  EXPECT_TRUE(lines[1].contains("err"));
}

// The harness reads its lines as the bridge reads the page's messages, repeated keys kept.
TEST(CoreCommands, ARepeatedEmailKeyIsRefusedByTheReportsReader) {
  TempTree home;
  HarnessClient h(home.root());
  // The diagnostics are kept as text because a JSON object built here could not hold the same key
  // twice.
  const std::string prefix = "invalid args `diagnostics` for command `send_bug_report`: ";
  // A null counts as a value already given, so a second email after it is a duplicate. Fields are
  // judged in reading order: in the last case the 3 is refused for its type before the repeat is
  // reached.
  const std::pair<const char*, std::string> cases[] = {
      {R"({"email":"a@b","email":"c@d"})", prefix + "duplicate field `email`"},
      {R"({"email":null,"email":"c@d"})", prefix + "duplicate field `email`"},
      {R"({"other":1,"email":"a@b","email":null})", prefix + "duplicate field `email`"},
      {R"({"email":3,"email":"c@d"})", prefix + "invalid type: integer `3`, expected a string"},
  };
  int id = 0;
  for (const auto& [diagnostics, error] : cases) {
    // Case 1 becomes
    // {"id":1,"cmd":"send_bug_report","args":{"message":"m","diagnostics":{"email":"a@b","email":"c@d"}}};
    // the closing "}}" ends args and then the request.
    h.send_raw(R"({"id":)" + std::to_string(++id) + R"(,"cmd":"send_bug_report","args":{"message":"m","diagnostics":)" +
               diagnostics + "}}");
    EXPECT_EQ(h.answer(id), (HJson{{"id", id}, {"err", error}})) << diagnostics;
  }
  // Other keys may repeat; the report goes on to its delivery.
  h.send_raw(R"({"id":9,"cmd":"send_bug_report","args":{"message":"m","diagnostics":{"x":1,"x":2,"email":"a@b"}}})");
  // The default "" covers a delivery that succeeds, so only a refusal of the arguments fails the
  // test.
  const std::string other = h.answer(9).value("err", "");
  EXPECT_FALSE(other.starts_with("invalid args")) << other;
  EXPECT_EQ(h.finish(), 0);
}

TEST(CrashReportPreference, MarkerFileTurnsReportsOff) {
  TempTree home;
  const auto lines =
      run_harness(home.root(), {
                                   {{"id", 1}, {"cmd", "crash_reporting_enabled"}},
                                   {{"id", 2}, {"cmd", "set_crash_reporting"}, {"args", {{"enabled", false}}}},
                                   {{"id", 3}, {"cmd", "crash_reporting_enabled"}},
                                   {{"id", 4}, {"cmd", "set_crash_reporting"}, {"args", {{"enabled", true}}}},
                                   {{"id", 5}, {"cmd", "crash_reporting_enabled"}},
                                   {{"id", 6}, {"cmd", "set_crash_reporting"}, {"args", {{"enabled", "no"}}}},
                               });
  ASSERT_EQ(lines.size(), 6u);
  // A fresh home has no marker, which means reports are on.
  EXPECT_EQ(lines[0]["ok"], true);
  EXPECT_EQ(lines[1]["ok"], nullptr);
  EXPECT_EQ(lines[2]["ok"], false);
  EXPECT_EQ(lines[4]["ok"], true);
  // The string "no" is not converted to false; the error names the argument, the command and the
  // type found.
  EXPECT_EQ(
      lines[5]["err"],
      R"(invalid args `enabled` for command `set_crash_reporting`: invalid type: string "no", expected a boolean)");
}

// Whatever exists under the marker's name turns reports off, a folder included. Turning them on
// again has to remove it, and that failure is answered as an error.
TEST(CrashReportPreference, MarkerThatIsAFolderMeansOffAndCannotBeRemoved) {
  TempTree home;
  home.folder(data_relative("disable-crash-reports"));
  const auto lines =
      run_harness(home.root(), {
                                   {{"id", 1}, {"cmd", "crash_reporting_enabled"}},
                                   {{"id", 2}, {"cmd", "set_crash_reporting"}, {"args", {{"enabled", true}}}},
                               });
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["ok"], false);
  EXPECT_EQ(lines[1]["err"], "Could not save the crash reporting preference.");
}

}  // namespace
}  // namespace sorvane::testing
