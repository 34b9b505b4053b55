#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <new>
#include <vector>

#include "crash_reporting/client.h"
#include "crash_reporting/dsn.h"
#include "crash_reporting/envelope.h"
#include "crash_reporting/event_id.h"
#include "crash_reporting/page_bridge.h"
#include "crash_reporting/scrub.h"
#include "support/recording_transport.h"

namespace sorvane::crash_reporting {
namespace {

using nlohmann::json;

TEST(Dsn, ParsesAndBuildsTheEnvelopeEndpoint) {
  struct Case {
    const char* dsn;
    const char* url;  // nullptr: does not parse
  };
  const Case cases[] = {
      {"https://0123456789abcdef0123456789abcdef@o1.ingest.example.com/4508",
       "https://o1.ingest.example.com/api/4508/envelope/"},
      {"https://k@h.example:443/7", "https://h.example/api/7/envelope/"},
      {"https://k@h.example:8443/sub/7", "https://h.example:8443/sub/api/7/envelope/"},
      {"http://k@127.0.0.1:5000/1", "http://127.0.0.1:5000/api/1/envelope/"},
      {"http://k@127.0.0.1:80/1", "http://127.0.0.1/api/1/envelope/"},
      {"", nullptr},
      {"https://h.example/7", nullptr},
      {"https://k@h.example", nullptr},
      {"https://k@h.example/", nullptr},
      {"https://k@h.example/abc", nullptr},
      {"https://k:secret@h.example/7", nullptr},
      {"ftp://k@h.example/7", nullptr},
      {"https://k@h.example:0/7", nullptr},
      {"https://k@h.example:99999/7", nullptr},
      {"https://k@h.example/7?x=1", nullptr},
      {"https://k@/7", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dsn);
    const auto dsn = parse_dsn(c.dsn);
    ASSERT_EQ(dsn.has_value(), c.url != nullptr);
    if (dsn) {
      EXPECT_EQ(envelope_url(*dsn), c.url);
    }
  }
}

TEST(Dsn, AuthHeaderHasExactlyThreeParameters) {
  const auto dsn = parse_dsn("https://abc@h.example/7");
  ASSERT_TRUE(dsn);
  EXPECT_EQ(auth_header(*dsn, 1766120000.25),
            "Sentry sentry_key=abc, sentry_version=7, sentry_timestamp=1766120000.25");
  EXPECT_EQ(auth_header(*dsn, 0.1), "Sentry sentry_key=abc, sentry_version=7, sentry_timestamp=0.1");
}

TEST(EventId, IsVersionFourHex) {
  const std::string a = new_event_id();
  const std::string b = new_event_id();
  ASSERT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(a[12], '4');
  EXPECT_NE(std::string("89ab").find(a[16]), std::string::npos);
}

TEST(CompactJson, SortsKeysAndEscapesOnlyWhatItMust) {
  const json value = {{"z", 1}, {"a", "x/y \"q\" \\ \n\x01 é"}};
  EXPECT_EQ(compact_json(value), "{\"a\":\"x/y \\\"q\\\" \\\\ \\n\\u0001 é\",\"z\":1}");
}

TEST(Envelope, SerializesAndParsesBack) {
  Envelope envelope;
  envelope.header["event_id"] = "abc";
  envelope.items.push_back({{{"type", "event"}}, "{\"a\":\"é\"}"});
  envelope.items.push_back({{{"type", "attachment"}, {"filename", "f"}}, std::string("bin\n\0ary", 8)});
  const std::string text = serialize_envelope(envelope);
  EXPECT_EQ(text.substr(0, text.find('\n', 19) + 1), "{\"event_id\":\"abc\"}\n{\"length\":10,\"type\":\"event\"}\n");
  const auto back = parse_envelope(text);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->items.size(), 2u);
  EXPECT_EQ(back->items[0].payload, "{\"a\":\"é\"}");
  EXPECT_EQ(back->items[1].payload, std::string("bin\n\0ary", 8));
  EXPECT_EQ(back->items[1].header["filename"], "f");
  // Items without a length run to the newline.
  const auto unsized = parse_envelope("{}\n{\"type\":\"event\"}\n{\"x\":1}\n");
  ASSERT_TRUE(unsized);
  EXPECT_EQ(unsized->items.at(0).payload, "{\"x\":1}");
  EXPECT_FALSE(parse_envelope("not json\n"));
  EXPECT_FALSE(parse_envelope("{}\n{\"type\":\"event\",\"length\":99}\nshort\n"));
}

using sorvane::testing::Recorder;
using sorvane::testing::RecordingTransport;

ClientOptions recording_options(Recorder& recorder) {
  ClientOptions options;
  options.release = "sorvane-ai@0.1.0";
  options.max_breadcrumbs = 0;
  options.before_breadcrumb = [](json&) { return false; };
  options.before_send = scrub_event;
  options.transport = std::make_unique<RecordingTransport>(recorder);
  return options;
}

TEST(ErrorTrackingClient, EveryEventIsCompletedAndScrubbed) {
  Recorder recorder;
  ErrorTrackingClient client(recording_options(recorder));
  client.add_breadcrumb({{"message", "clicked at /home/alice"}});
  client.configure_scope([](Scope& scope) {
    scope.set_user({{"username", "alice"}});
    scope.set_tag("path", "/home/alice");
  });
  const std::string id =
      client.capture_event({{"exception", json::array({{{"type", "panic"}, {"value", "at /home/alice/f.txt"}}})}});
  auto events = recorder.events();
  ASSERT_EQ(events.size(), 1u);
  const json& e = events[0];
  EXPECT_EQ(e["event_id"], id);
  EXPECT_EQ(e["release"], "sorvane-ai@0.1.0");
  EXPECT_EQ(e["environment"], "production");
  EXPECT_EQ(e["platform"], "native");
  EXPECT_TRUE(e["timestamp"].is_number());
  EXPECT_TRUE(e["contexts"].contains("os"));
  EXPECT_FALSE(e.contains("user"));
  EXPECT_FALSE(e.contains("breadcrumbs"));
  EXPECT_EQ(e["tags"], json::object());
  EXPECT_EQ(recorder.sent[0].find("alice"), std::string::npos);
}

TEST(ErrorTrackingClient, CallScopeStepsAndAttachmentsApply) {
  Recorder recorder;
  ErrorTrackingClient client(recording_options(recorder));
  Scope scope;
  scope.add_attachment({"/home/alice/crash.dmp", "application/octet-stream", "event.minidump", "MDMP"});
  scope.add_event_processor([](json& event) { event["level"] = "fatal"; });
  client.capture_event(json::object(), &scope);
  const auto envelope = parse_envelope(recorder.sent.at(0));
  ASSERT_EQ(envelope->items.size(), 2u);
  EXPECT_EQ(json::parse(envelope->items[0].payload)["level"], "fatal");
  EXPECT_EQ(envelope->items[1].header["filename"], "crash.dmp");
  EXPECT_EQ(envelope->items[1].payload, "MDMP");
}

TEST(PageBridge, EnvelopesAreScrubbedAndOnlyEventsPass) {
  Recorder recorder;
  auto client = std::make_shared<ErrorTrackingClient>(recording_options(recorder));
  auto commands = error_report_commands(client);
  ASSERT_EQ(commands.size(), 3u);
  auto find = [&](std::string_view name) {
    for (auto& c : commands)
      if (c.name == name) return c.run;
    ADD_FAILURE() << name;
    return commands[0].run;
  };
  const std::string event =
      R"({"event_id":"e1","message":"hi alice","user":{"email":"alice@example.com"},)"
      R"("exception":{"values":[{"type":"TypeError","value":"x of /home/alice",)"
      R"("stacktrace":{"frames":[{"filename":"app:///assets/index-abc.js?x","abs_path":"/home/alice/a.js"}]}}]}})";
  const std::string page =
      "{\"event_id\":\"e1\",\"sdk\":{\"name\":\"js\"}}\n{\"type\":\"session\"}\n{\"did\":\"alice\"}\n"
      "{\"type\":\"event\",\"length\":" +
      std::to_string(event.size()) + "}\n" + event + "\n";
  EXPECT_TRUE(find("plugin:sentry|breadcrumb")(Json{{"breadcrumb", {{"message", "m"}}}}).is_ok());
  EXPECT_TRUE(find("plugin:sentry|scope")(Json{{"user", {{"id", "alice"}}}, {"tags", {{"a", "b"}}}}).is_ok());
  const Answer sent = find("plugin:sentry|envelope")(Json{{"envelope", page}});
  ASSERT_TRUE(sent.is_ok()) << sent.error();
  ASSERT_EQ(recorder.sent.size(), 1u);
  EXPECT_EQ(recorder.sent[0].find("alice"), std::string::npos) << recorder.sent[0];
  const auto events = recorder.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["platform"], "javascript");
  EXPECT_EQ(events[0]["exception"]["values"][0]["stacktrace"]["frames"][0]["abs_path"], "app:///assets/index-abc.js");
  EXPECT_EQ(events[0]["release"], "sorvane-ai@0.1.0");

  const Answer bad = find("plugin:sentry|envelope")(Json{{"envelope", 5}});
  ASSERT_FALSE(bad.is_ok());
  EXPECT_EQ(bad.error(),
            "invalid args `envelope` for command `envelope`: invalid type: integer `5`, expected a string");
}

TEST(QueuedTransport, SendsInOrderFlushesAndBoundsTheQueue) {
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  std::mutex mutex;
  std::vector<std::string> delivered;
  {
    QueuedTransport transport(
        [&](const std::string& e) {
          gate.wait();
          std::lock_guard lock(mutex);
          delivered.push_back(e);
          return true;
        },
        2, std::chrono::milliseconds(2000));
    transport.send("a");
    // "a" may already be in flight; at most two more fit the queue, the rest are dropped.
    for (const char* e : {"b", "c", "d", "e"}) transport.send(e);
    EXPECT_FALSE(transport.flush(std::chrono::milliseconds(50)));
    release.set_value();
    EXPECT_TRUE(transport.flush(std::chrono::milliseconds(2000)));
  }
  ASSERT_GE(delivered.size(), 2u);
  ASSERT_LE(delivered.size(), 3u);
  EXPECT_EQ(delivered[0], "a");
  EXPECT_EQ(delivered[1], "b");
}

// A request that cannot be built (no memory for it) loses its envelope; the next one is sent.
TEST(QueuedTransport, ASenderThatFailsLosesOnlyItsEnvelope) {
  std::mutex mutex;
  std::vector<std::string> delivered;
  {
    QueuedTransport transport([&](const std::string& e) {
      if (e == "lost") throw std::bad_alloc();
      std::lock_guard lock(mutex);
      delivered.push_back(e);
      return true;
    });
    for (const char* e : {"lost", "kept"}) transport.send(e);
    EXPECT_TRUE(transport.flush(std::chrono::milliseconds(2000)));
  }
  EXPECT_EQ(delivered, std::vector<std::string>{"kept"});
}

TEST(QueuedTransport, ShutdownWaitsOnlyBriefly) {
  std::atomic<int> sent{0};
  auto started = std::chrono::steady_clock::now();
  {
    QueuedTransport transport(
        [&](const std::string&) {
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          ++sent;
          return true;
        },
        30, std::chrono::milliseconds(100));
    for (int i = 0; i < 10; ++i) transport.send("x");
  }
  // The first envelope was in flight and finished; the queued rest were dropped at shutdown.
  EXPECT_LE(sent.load(), 2);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
}

}  // namespace
}  // namespace sorvane::crash_reporting
