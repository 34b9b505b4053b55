/*
 * Feeds hand-built JSON crash events to scrub_event and checks what is left of them. Each test
 * passes its event through scrubbed() and inspects the returned copy, so no state is shared and
 * the tests can run in any order. The expectations separate three outcomes: a key that disappears,
 * a container that stays but is emptied, and a path cut down to its last component. Fields that
 * must survive are checked too, so scrubbing too much fails as well as scrubbing too little.
 */
#include "crash_reporting/scrub.h"

#include <gtest/gtest.h>

namespace sorvane::crash_reporting {
namespace {

using nlohmann::json;

// Takes the event by value because scrub_event edits in place; callers can then pass a braced
// literal and get the edited copy back.
json scrubbed(json event) {
  scrub_event(event);
  return event;
}

TEST(ScrubEvent, RemovesPersonalDataAndEmptiesFreeForm) {
  // The stacktrace here has registers but no "frames", so the scrubber must also cope with a trace
  // that lists none.
  const json out = scrubbed({{"user", {{"username", "alice"}}},
                             {"server_name", "alice-pc"},
                             {"request", {{"url", "x"}}},
                             {"transaction", "t"},
                             {"culprit", "c"},
                             {"logentry", {{"message", "m"}}},
                             {"breadcrumbs", json::array({{{"message", "clicked"}}})},
                             {"threads", json::array({{{"id", 1}}})},
                             {"extra", {{"k", "v"}}},
                             {"tags", {{"t", "v"}}},
                             {"release", "r@1"},
                             {"contexts", {{"os", {{"name", "Linux"}}}}},
                             {"stacktrace", {{"registers", {{"rip", "0x1"}}}, {"frames_omitted", {1, 2}}}}});
  for (const char* gone : {"user", "server_name", "request", "transaction", "culprit", "logentry"})
    EXPECT_FALSE(out.contains(gone)) << gone;
  // These keys must remain with their container type: an empty array or object does not compare
  // equal to null.
  EXPECT_EQ(out["breadcrumbs"], json::array());
  EXPECT_EQ(out["threads"], json::array());
  EXPECT_EQ(out["extra"], json::object());
  EXPECT_EQ(out["tags"], json::object());
  EXPECT_EQ(out["release"], "r@1");
  EXPECT_EQ(out["contexts"]["os"]["name"], "Linux");
  EXPECT_EQ(out["stacktrace"]["registers"]["rip"], "0x1");
  EXPECT_EQ(out["stacktrace"]["frames_omitted"], json({1, 2}));
}

TEST(ScrubEvent, MessageDependsOnExceptions) {
  EXPECT_EQ(scrubbed({{"message", "secret at /home/alice"}})["message"], "Application error");
  // The fixed text is also added to an event that had no message at all.
  EXPECT_EQ(scrubbed(json::object())["message"], "Application error");
  const json panic = scrubbed({{"message", "boom"},
                               {"exception", json::array({{{"type", "panic"},
                                                           {"value", "at /home/alice/x"},
                                                           {"module", "m"},
                                                           {"raw_stacktrace", json::object()},
                                                           {"mechanism", {{"type", "generic"}}}}})}});
  // With an exception present the message is dropped, not replaced by the fixed text.
  EXPECT_FALSE(panic.contains("message"));
  const json& ex = panic["exception"][0];
  EXPECT_FALSE(ex.contains("value"));
  EXPECT_FALSE(ex.contains("raw_stacktrace"));
  EXPECT_EQ(ex["type"], "panic");
  EXPECT_EQ(ex["module"], "m");
  EXPECT_EQ(ex["mechanism"]["type"], "generic");
  // The wire form {"values": [...]} counts the same.
  EXPECT_FALSE(
      scrubbed({{"message", "x"}, {"exception", {{"values", json::array({{{"type", "E"}}})}}}}).contains("message"));
}

// One frame to scrub and its expected result. An empty want_filename means that the key stays and
// holds "".
struct FrameCase {
  const char* platform;
  const char* filename;
  const char* want_filename;
  const char* want_abs_path;  // nullptr: no abs_path
};

TEST(ScrubEvent, FramesKeepBaseFileNames) {
  const FrameCase cases[] = {
      {"javascript", "a/b/c.js?v=2#top", "c.js", "app:///assets/c.js"},
      {"native", "a/b/c.js?v=2#top", "c.js", nullptr},
      {"javascript", "?v=1", "", nullptr},
      {"javascript", "#x/y.js", "", nullptr},
      {"javascript", ".js", ".js", "app:///assets/.js"},
      {"javascript", "/home/alice/app/main.css", "main.css", nullptr},
      {"native", "C:\\Users\\alice\\src\\main.rs", "main.rs", nullptr},
      {"native", "/home/alice/src/main.rs", "main.rs", nullptr},
      {"native", "/home/alice/", "", nullptr},
  };
  for (const auto& c : cases) {
    // The input abs_path shares nothing with the file names, so an expected abs_path can only have
    // been built from filename.
    json frame = {{"filename", c.filename},      {"abs_path", "/home/alice/full"},
                  {"vars", {{"password", "x"}}}, {"pre_context", {"a"}},
                  {"post_context", {"b"}},       {"context_line", "line"},
                  {"instruction_addr", "0x10"},  {"lineno", 7}};
    const json out = scrubbed({{"platform", c.platform},
                               {"exception", json::array({{{"type", "E"}, {"stacktrace", {{"frames", {frame}}}}}})}});
    const json& f = out["exception"][0]["stacktrace"]["frames"][0];
    // The rows share the expectations below, so a failure needs the file name to tell which row it
    // came from.
    SCOPED_TRACE(c.filename);
    EXPECT_EQ(f["filename"], c.want_filename);
    if (c.want_abs_path) {
      EXPECT_EQ(f["abs_path"], c.want_abs_path);
    } else {
      EXPECT_FALSE(f.contains("abs_path"));
    }
    EXPECT_EQ(f["vars"], json::object());
    EXPECT_EQ(f["pre_context"], json::array());
    EXPECT_EQ(f["post_context"], json::array());
    EXPECT_FALSE(f.contains("context_line"));
    EXPECT_EQ(f["instruction_addr"], "0x10");
    EXPECT_EQ(f["lineno"], 7);
  }
}

TEST(ScrubEvent, SymbolicImagesKeepBaseNames) {
  // Only images of type "symbolic" are cut to base names; the "other" image keeps its whole path.
  const json out = scrubbed({{"debug_meta",
                              {{"images", json::array({{{"type", "symbolic"},
                                                        {"name", "/home/alice/app/sorvane"},
                                                        {"debug_file", "C:\\build\\sorvane.pdb"},
                                                        {"code_id", "abc"}},
                                                       {{"type", "symbolic"}, {"name", "libc.so.6"}},
                                                       {{"type", "other"}, {"name", "/keep/this"}}})}}}});
  const json& images = out["debug_meta"]["images"];
  EXPECT_EQ(images[0]["name"], "sorvane");
  EXPECT_EQ(images[0]["debug_file"], "sorvane.pdb");
  EXPECT_EQ(images[0]["code_id"], "abc");
  EXPECT_EQ(images[1]["name"], "libc.so.6");
  // A field missing from the input must not be created by the rewrite.
  EXPECT_FALSE(images[1].contains("debug_file"));
  EXPECT_EQ(images[2]["name"], "/keep/this");
}

TEST(ScrubEvent, EventLevelFramesLoseFullPaths) {
  // The trace hangs directly on the event, with no exception and no platform, so frames must be
  // reached by this route too.
  const json out =
      scrubbed({{"stacktrace", {{"frames", {{{"filename", "/home/alice/x/main.cpp"}, {"abs_path", "/home/alice"}}}}}}});
  EXPECT_EQ(out["stacktrace"]["frames"][0]["filename"], "main.cpp");
  EXPECT_FALSE(out["stacktrace"]["frames"][0].contains("abs_path"));
}

}  // namespace
}  // namespace sorvane::crash_reporting
