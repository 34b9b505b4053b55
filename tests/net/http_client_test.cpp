/*
 * Runs the HTTP client against a loopback HTTPS server in a child process, then checks header-line
 * splitting and URL parsing with no server. A fixture test writes a route, builds a request with
 * get(), passes it to send() and checks either the response or the error text; some also read back
 * what the server logged. One server, its routes and its log are shared by the whole suite, so a
 * test that counts logged requests depends on no earlier test having used the same path. Trust in
 * the certificate is process-wide and set again before each test.
 */
#include "net/http_client.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "net/https_test_server.h"
#include "support/failing_allocation.h"

namespace sorvane::net {
namespace {

using nlohmann::json;
using sorvane::testing::FailingAllocation;
using sorvane::testing::HttpsTestServer;

// gtest builds a new fixture object for each test, so the server and its directory are static: the
// certificate is made and the process started once per suite.
class HttpClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps two test binaries running at the same time out of each other's files.
    dir_ = new std::filesystem::path(std::filesystem::temp_directory_path() / ("sv-http-" + std::to_string(getpid())));
    // The constructor creates this directory with its parents, so dir_ needs no step of its own. A
    // failed start shows up as port 0, which SetUp checks.
    server_ = new HttpsTestServer(*dir_ / "server");
  }
  static void TearDownTestSuite() {
    // The destructor waits for the server process to exit, so it comes before the removal of the
    // directory that holds the server's files.
    delete server_;
    std::filesystem::remove_all(*dir_);
    delete dir_;
  }
  void SetUp() override {
    // A fatal failure in SetUp makes gtest skip the test body, so no test sends to a server that
    // never started.
    ASSERT_TRUE(server_->running());
    server_->trust();
  }

  // The five-second stall limit keeps a hanging transfer from blocking the run. Tests about timing
  // or framing replace it with a shorter one.
  static HttpRequest get(const std::string& path) {
    HttpRequest r;
    r.url = server_->url(path);
    r.stall_timeout = std::chrono::seconds(5);
    return r;
  }

  static std::filesystem::path* dir_;
  static HttpsTestServer* server_;
};
std::filesystem::path* HttpClientTest::dir_ = nullptr;
HttpsTestServer* HttpClientTest::server_ = nullptr;

TEST_F(HttpClientTest, get_sends_headers_and_reads_status_headers_and_body) {
  // The blanks around 42 are deliberate: the value must come back trimmed, and the lookup below
  // uses another letter case than the route.
  server_->set_route("/hello", {{"body", "hi there"}, {"headers", {{"X-Answer", " 42 "}}}});
  auto request = get("/hello");
  request.headers = {{"Accept", "application/json"}, {"User-Agent", "sorvane-test/1"}};
  auto got = send(request);
  ASSERT_TRUE(got) << got.error().text;
  EXPECT_EQ(got->head.status, 200);
  EXPECT_EQ(got->head.reason, "OK");
  EXPECT_EQ(got->head.header("x-answer"), "42");
  EXPECT_EQ(got->head.header("Content-Length"), "8");
  // An absent header is nullopt, which differs from a header that is present with an empty value.
  EXPECT_EQ(got->head.header("missing"), std::nullopt);
  EXPECT_EQ(got->body, "hi there");
  auto seen = server_->requests_to("/hello");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["method"], "GET");
  EXPECT_EQ(seen[0]["headers"]["Accept"], "application/json");
  EXPECT_EQ(seen[0]["headers"]["User-Agent"], "sorvane-test/1");
}

TEST_F(HttpClientTest, post_sends_its_body) {
  server_->set_route("/envelope", {{"status", 200}, {"body", "{}"}});
  auto request = get("/envelope");
  request.method = Method::post;
  // 300,003 bytes with a distinct tail, so a body that is cut short or sent out of order differs
  // from the logged one.
  request.body = std::string(300'000, 'e') + "end";
  request.headers = {{"Content-Type", "application/x-sentry-envelope"}};
  auto got = send(request);
  ASSERT_TRUE(got) << got.error().text;
  auto seen = server_->requests_to("/envelope");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["method"], "POST");
  EXPECT_EQ(seen[0]["headers"]["Content-Type"], "application/x-sentry-envelope");
  EXPECT_EQ(seen[0]["body"], request.body);
}

TEST_F(HttpClientTest, any_status_is_a_response_with_its_reason) {
  struct Case {
    int status;
    json reason;
    std::string expected;
  };
  // A null reason leaves "reason" out of the route, so the standard phrase is expected; 418
  // carries its own text and proves that the reason is read from the status line, not looked up
  // from the number.
  const Case cases[] = {{404, nullptr, "Not Found"},
                        {500, nullptr, "Internal Server Error"},
                        {204, nullptr, "No Content"},
                        {418, "I Am Busy", "I Am Busy"}};
  for (const auto& c : cases) {
    json route = {{"status", c.status}, {"body", c.status == 204 ? "" : "x"}};
    if (!c.reason.is_null()) route["reason"] = c.reason;
    server_->set_route("/status", route);
    auto got = send(get("/status"));
    // Even a 404 or a 500 makes send() return a value; its error side is kept for transfers that
    // did not complete.
    ASSERT_TRUE(got) << got.error().text;
    EXPECT_EQ(got->head.status, c.status);
    EXPECT_EQ(got->head.reason, c.expected) << c.status;
  }
  EXPECT_EQ(standard_reason(404), "Not Found");
  // A number without a standard phrase gives an empty string.
  EXPECT_EQ(standard_reason(799), "");
}

// A 204 or a 304 has no body whatever its Content-Length says: the response ends with its head,
// whether the caller or the library frames the body, and also when the length is past the cap or
// no number.
TEST_F(HttpClientTest, a_bodyless_status_ends_with_its_head_whatever_its_length) {
  for (const int status : {204, 304}) {
    for (const char* length : {"10", "2000000", "abc"}) {
      for (const bool tolerate : {false, true}) {
        // "linger" holds the connection open after the response. A client that waited for the
        // declared bytes would run into the three-second stall limit instead of being rescued by
        // an early close.
        server_->set_route("/bodyless", {{"status", status}, {"body", ""}, {"length", length}, {"linger", 8}});
        auto request = get("/bodyless");
        request.tolerate_bad_length = tolerate;
        // Below the declared 2000000, so a client that applied the cap to a bodyless status would
        // fail here.
        request.max_body_bytes = 1'000'000;
        request.stall_timeout = std::chrono::seconds(3);
        auto got = send(request);
        ASSERT_TRUE(got) << status << " " << length << " " << tolerate << ": " << got.error().text;
        EXPECT_EQ(got->head.status, status);
        EXPECT_EQ(got->body, "");
      }
    }
  }
}

TEST_F(HttpClientTest, chunks_arrive_in_order_with_the_response_head) {
  std::string body;
  // The letters repeat every 26 bytes and 7000 is no multiple of 26 (it leaves 6), so two swapped
  // pieces of 7000 bytes would change the text.
  for (int i = 0; i < 100'000; ++i) body.push_back(char('a' + i % 26));
  server_->set_route("/chunks", {{"body", body}, {"chunk", 7000}});
  auto request = get("/chunks");
  std::string seen;
  int calls = 0;
  // The head is already complete when the first chunk arrives, so a callback can decide by status
  // or length.
  request.on_chunk = [&](std::string_view chunk, const ResponseHead& head) {
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.header("Content-Length"), "100000");
    seen.append(chunk);
    ++calls;
  };
  auto got = send(request);
  ASSERT_TRUE(got) << got.error().text;
  EXPECT_EQ(seen, body);
  // Watching the chunks does not take them away: the response still holds the whole body.
  EXPECT_EQ(got->body, body);
  // Where chunks are split depends on the transport, so only more than one call is required, not a
  // number.
  EXPECT_GT(calls, 1);
}

// Whichever allocation of a transfer fails, the transfer fails with it in the caller's frames,
// never inside curl's callbacks, which no exception may cross; the next transfer works.
TEST_F(HttpClientTest, a_transfer_that_runs_out_of_memory_fails_in_the_callers_frames) {
  server_->set_route(
      "/alloc", {{"body", std::string(50000, 'b')}, {"chunk", 5000}, {"headers", {{"X-One", "1"}, {"X-Two", "2"}}}});
  // Built before any allocation is made to fail, so the numbering below covers the transfer alone.
  const HttpRequest request = get("/alloc");
  int failures = 0;
  // Each round lets a later allocation fail, and the loop ends with the first round in which none
  // did: by then n has passed the last allocation of a whole transfer.
  for (uint64_t n = 1;; ++n) {
    bool failed = false;
    {
      // Lives in its own scope so that it is gone before the second send() and the assertions,
      // which allocate too. failed() has to be read while it still exists.
      FailingAllocation failing(n);
      try {
        (void)send(request);
      } catch (const std::bad_alloc&) {
      }
      failed = failing.failed();
    }
    if (!failed) break;
    ++failures;
    auto again = send(request);
    ASSERT_TRUE(again) << again.error().text;
    ASSERT_EQ(again->body.size(), 50000u);
  }
  // Without this the test would also pass if the very first round had met no failure at all.
  EXPECT_GT(failures, 5);
}

TEST_F(HttpClientTest, a_length_that_is_no_number_fails_unless_tolerated) {
  const std::string body(70'000, 'b');
  struct Case {
    const char* what;
    json route;
    std::string body;  // empty: the request fails with `error`
    std::string error;
  };
  // An unusable length is ignored and the whole body read. A usable one still rules: 5 cuts "hello
  // world" to "hello", 20 leaves 20 - 5 = 15 bytes missing, and 2000000 is over the cap of 1000000
  // although only five bytes would come.
  const Case cases[] = {
      {"no number", {{"body", body}, {"length", "abc"}, {"chunk", 16384}}, body, ""},
      {"negative", {{"body", body}, {"length", "-5"}}, body, ""},
      {"digits and more", {{"body", body}, {"length", "12abc"}}, body, ""},
      {"none", {{"body", body}, {"length", "none"}}, body, ""},
      {"more bytes than declared", {{"body", "hello world"}, {"length", "5"}}, "hello", ""},
      // The connection stays open after the body: the declared length ends it, not the close.
      {"kept open", {{"body", "hello"}, {"linger", 8}}, "hello", ""},
      {"fewer bytes than declared",
       {{"body", "hello"}, {"length", "20"}},
       "",
       "transfer closed with 15 bytes remaining to read"},
      {"declared past the cap", {{"body", "hello"}, {"length", "2000000"}}, "", "Maximum file size exceeded"},
  };
  for (const auto& c : cases) {
    server_->set_route("/length", c.route);
    auto request = get("/length");
    request.tolerate_bad_length = true;
    request.max_body_bytes = 1'000'000;
    request.stall_timeout = std::chrono::seconds(3);
    uint64_t delivered = 0;
    // Counted apart from the body, so bytes beyond the declared length that reached the callback
    // would show even if the body itself were right.
    request.on_chunk = [&](std::string_view chunk, const ResponseHead&) { delivered += chunk.size(); };
    auto got = send(request);
    if (c.body.empty()) {
      ASSERT_FALSE(got) << c.what;
      EXPECT_EQ(got.error().text, c.error) << c.what;
      continue;
    }
    ASSERT_TRUE(got) << c.what << ": " << got.error().text;
    EXPECT_EQ(got->body, c.body) << c.what;
    EXPECT_EQ(delivered, c.body.size()) << c.what;
    // With no usable length only the close of the connection can mark the end of the body, so the
    // tolerant request asks for it. The cases share one path, hence back() for the latest request.
    EXPECT_EQ(server_->requests_to("/length").back()["headers"]["Connection"], "close") << c.what;
  }
  // Left to curl, a length that is no number fails the whole response.
  server_->set_route("/length", {{"body", "x"}, {"length", "abc"}});
  auto strict = send(get("/length"));
  ASSERT_FALSE(strict);
  EXPECT_EQ(strict.error().text, "Invalid Content-Length: value");
}

TEST_F(HttpClientTest, a_body_past_the_cap_is_cut_off) {
  // The two routes reach the cap in different ways, and their messages tell them apart: this one
  // is stopped while bytes are arriving, the other is refused for its declared length.
  server_->set_route("/endless", {{"endless", 64 * 1024 * 1024}, {"chunk", 16384}});
  server_->set_route("/declared", {{"body", std::string(5000, 'd')}});
  auto endless = get("/endless");
  endless.max_body_bytes = 1'000'000;
  uint64_t delivered = 0;
  endless.on_chunk = [&](std::string_view chunk, const ResponseHead&) { delivered += chunk.size(); };
  auto got = send(endless);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text, "the response is larger than 1000000 bytes and was cut off");
  // The callback must not see bytes past the cap either, even when a chunk straddles it.
  EXPECT_LE(delivered, 1'000'000u);

  auto declared = get("/declared");
  // One byte less than the declared 5000, the smallest excess there is.
  declared.max_body_bytes = 4999;
  auto refused = send(declared);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "Maximum file size exceeded");
}

TEST_F(HttpClientTest, a_stalled_transfer_and_a_slow_request_time_out) {
  // Ten bytes arrive and then nothing for longer than the one-second stall limit, so the transfer
  // fails after it has begun.
  server_->set_route("/stall", {{"body", std::string(1000, 's')}, {"stall_after", 10}, {"stall", 8}});
  auto stalled = get("/stall");
  stalled.stall_timeout = std::chrono::seconds(1);
  auto got = send(stalled);
  ASSERT_FALSE(got);
  EXPECT_NE(got.error().text.find("Operation too slow"), std::string::npos) << got.error().text;

  server_->set_route("/slow", {{"body", "late"}, {"delay", 5}});
  auto slow = get("/slow");
  // Far below both the five-second delay and the stall limit from get(), so only the total limit
  // can end this request.
  slow.total_timeout = std::chrono::milliseconds(700);
  auto late = send(slow);
  ASSERT_FALSE(late);
  EXPECT_NE(late.error().text.find("timed out"), std::string::npos) << late.error().text;
}

TEST_F(HttpClientTest, only_https_is_spoken_on_every_hop) {
  server_->set_route("/to-http", {{"status", 302}, {"headers", {{"Location", "http://127.0.0.1:9/x"}}}});
  server_->set_route("/to-https", {{"status", 301}, {"headers", {{"Location", server_->url("/hello")}}}});
  server_->set_route("/hello", {{"body", "hi"}});
  auto refused = send(get("/to-http"));
  ASSERT_FALSE(refused);
  // The kind tells a refused scheme from a failed connection, which the redirect's target could
  // also have caused.
  EXPECT_EQ(refused.error().kind, platform::ErrorKind::invalid_input);
  EXPECT_NE(refused.error().text.find("http"), std::string::npos) << refused.error().text;

  auto followed = send(get("/to-https"));
  ASSERT_TRUE(followed) << followed.error().text;
  EXPECT_EQ(followed->head.status, 200);
  EXPECT_EQ(followed->body, "hi");

  auto not_followed = get("/to-https");
  // With no redirects allowed, the redirect itself is the response and not an error.
  not_followed.max_redirects = 0;
  auto as_is = send(not_followed);
  ASSERT_TRUE(as_is);
  EXPECT_EQ(as_is->head.status, 301);

  HttpRequest plain;
  // The first URL is held to the same rule as a redirect's target.
  plain.url = "http://127.0.0.1:" + std::to_string(server_->port()) + "/hello";
  EXPECT_FALSE(send(plain));
}

TEST_F(HttpClientTest, transport_failures_carry_the_clients_text) {
  server_->set_route("/drop", {{"body", std::string(10'000, 'd')}, {"drop_after", 100}});
  auto dropped = send(get("/drop"));
  ASSERT_FALSE(dropped);
  // The wording depends on how the connection broke, so only the presence of a text is checked.
  EXPECT_FALSE(dropped.error().text.empty());

  HttpRequest closed;
  closed.url = "https://127.0.0.1:1/";
  auto refused = send(closed);
  ASSERT_FALSE(refused);
  // Leaves out the first letter to match both "Connect" and "connect".
  EXPECT_NE(refused.error().text.find("onnect"), std::string::npos) << refused.error().text;

  server_->set_route("/hello", {{"body", "hi"}});
  HttpRequest injected = get("/hello");
  // Sent as it is, the line break would end this header and start a second one, so the whole
  // request has to fail.
  injected.headers = {{"X-Evil", "a\r\nHost: elsewhere"}};
  EXPECT_FALSE(send(injected));
}

TEST_F(HttpClientTest, a_certificate_the_system_does_not_trust_is_refused) {
  // SetUp has just trusted the certificate, so this must come before the request; the next SetUp
  // undoes it.
  server_->distrust();  // the run's certificate is not trusted by the system
  server_->set_route("/hello", {{"body", "hi"}});
  auto untrusted = send(get("/hello"));
  ASSERT_FALSE(untrusted);
  EXPECT_NE(untrusted.error().text.find("certificate"), std::string::npos) << untrusted.error().text;
}

// Both clients read the head line by line through add_header_line.
TEST(HeaderLines, split_at_the_first_colon_with_folded_lines_joined) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* what;
    std::vector<std::string_view> lines;
    Pairs headers;
  };
  // Only the ends of names and values are trimmed: "a  b" keeps its inner blanks. A line that
  // starts with a blank continues the last header, joined by one space and even if it holds a
  // colon, as " third: 3" does; with no header before it, it is dropped.
  const Case cases[] = {
      {"plain", {"Name: value\r\n"}, {{"Name", "value"}}},
      {"blanks cut", {"X-Pad \t:  a  b \t\r\n"}, {{"X-Pad", "a  b"}}},
      {"no line break", {"Name:value"}, {{"Name", "value"}}},
      {"empty value", {"Empty:\r\n"}, {{"Empty", ""}}},
      {"first colon splits", {"Time: 12:30:00\r\n"}, {{"Time", "12:30:00"}}},
      {"no colon", {"no colon here\r\n", "A: 1\r\n"}, {{"A", "1"}}},
      {"empty and blank lines", {"\r\n", "A: 1\r\n", " \t\r\n", "\n"}, {{"A", "1"}}},
      {"folded", {"X-Long: first\r\n", " second\r\n", "\t third: 3\r\n"}, {{"X-Long", "first second third: 3"}}},
      {"folded onto an empty value", {"X-Empty:\r\n", "  later\r\n"}, {{"X-Empty", "later"}}},
      {"folded onto the last header only", {"A: 1\r\n", "B: 2\r\n", " more\r\n"}, {{"A", "1"}, {"B", "2 more"}}},
      {"folded with nothing before", {"  orphan: x\r\n", "A: 1\r\n"}, {{"A", "1"}}},
  };
  for (const auto& c : cases) {
    ResponseHead head;
    // The same head takes every line of a case, which is how a folded line finds the header it
    // continues.
    for (const auto line : c.lines) platform::add_header_line(head, line);
    Pairs got;
    for (const auto& h : head.headers) got.emplace_back(h.name, h.value);
    EXPECT_EQ(got, c.headers) << c.what;
  }
}

TEST(ParseUrl, accepts_absolute_urls_and_names_the_parse_failure) {
  auto ok = parse_url("https://example.test:8443/updates/linux/x86_64/1.2.3");
  ASSERT_TRUE(ok) << ok.error().text;
  EXPECT_EQ(ok->scheme, "https");
  // The host comes without the port 8443.
  EXPECT_EQ(ok->host, "example.test");
  // In turn: nothing at all, no scheme, a blank in the host, and an IPv6 bracket that is never
  // closed.
  for (const char* bad : {"", "no scheme here", "https://exa mple.test/", "https://[::1/x"}) {
    auto failed = parse_url(bad);
    ASSERT_FALSE(failed) << bad;
    EXPECT_FALSE(failed.error().text.empty());
  }
}

}  // namespace
}  // namespace sorvane::net
