/*
 * Checks how a bug report is built, decoded and sent, without any network. One group of tests
 * feeds messages, screenshots and emails to the envelope builder and compares the resulting text
 * or error. Another group sends through a FakePoster, which copies the request into a Sent record
 * and returns a chosen status. The last test decodes command arguments and compares the email or
 * the exact error text.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "bug_report/feedback.h"
#include "bug_report/send.h"
#include "inspect/base64.h"
#include "platform/os_info.h"

namespace sorvane::bug_report {
namespace {

using nlohmann::json;

// 17 bytes: the eight-byte PNG signature and nine more. As 17 leaves a remainder of 2 when divided
// by 3, the base64 form has 24 characters and ends in a single "=", which ScreenshotChecks relies
// on.
const std::string png_bytes = std::string("\x89PNG\r\n\x1a\n", 8) + "IHDR-rest";

// Splits at each newline and leaves the newlines out. Text after the last newline would be
// dropped, so the check on start reports it. Use it for envelopes without a screenshot, since the
// PNG signature itself contains newlines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(text.substr(start, nl - start));
  EXPECT_EQ(start, text.size()) << "the envelope ends with a newline";
  return lines;
}

std::string envelope(std::string_view message, std::optional<std::string> shot = std::nullopt,
                     std::optional<std::string> email = std::nullopt) {
  // The fixed event id makes the whole output predictable. A refusal is recorded as a test failure
  // and gives an empty string.
  auto built = build_feedback_envelope("0123456789abcdef0123456789abcdef", message, shot, email);
  EXPECT_TRUE(built) << built.error().text;
  return built ? *built : "";
}

TEST(FeedbackEnvelope, ThreeLinesWithSortedCompactJson) {
  // The outer blanks of message and email must go, while the newline inside the message stays.
  const std::string text = envelope("  Scan froze\non the second drive \n\t", std::nullopt, " a@b.example ");
  const auto lines = lines_of(text);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], R"({"event_id":"0123456789abcdef0123456789abcdef"})");
  // The length covers the event line without the newline that ends it.
  EXPECT_EQ(lines[1], R"({"length":)" + std::to_string(lines[2].size()) + R"(,"type":"feedback"})");
  const auto os = platform::os_info();
  // The expected text is compared as a whole, so key order and the lack of spaces count too. In
  // these raw strings \n is the two-character JSON escape, not a line break.
  const std::string want =
      R"({"contexts":{"feedback":{"contact_email":"a@b.example","message":"Scan froze\non the second drive","source":"custom"}},)"
      R"("environment":"production","event_id":"0123456789abcdef0123456789abcdef","level":"info","platform":"native",)"
      R"("release":"sorvane-ai@0.1.0","tags":{"host.arch":")" +
      std::string(platform::build_arch()) + R"(","os":")" + platform::build_os_family() + R"(","os.name":")" + os.name +
      R"(","os.version":")" + os.version + R"("},"type":"feedback","user":{"email":"a@b.example"}})";
  EXPECT_EQ(lines[2], want);
}

TEST(FeedbackEnvelope, LengthCountsUtf8Bytes) {
  // The no-break space, ideographic space and paragraph separator around the text count as blanks
  // and are trimmed. What stays is 9 characters but 15 bytes in UTF-8, so a length counted in
  // characters would not match the size of the line.
  const auto lines = lines_of(envelope("\u00a0\u3000Grüße, 東京\u2029"));
  const json event = json::parse(lines[2]);
  EXPECT_EQ(event["contexts"]["feedback"]["message"], "Grüße, 東京");
  EXPECT_EQ(json::parse(lines[1])["length"], lines[2].size());
}

TEST(FeedbackEnvelope, NoEmailMeansNoUserAndNoContact) {
  // An email of nothing but blanks is treated like a missing one.
  for (const auto& email : {std::optional<std::string>(), std::optional<std::string>(" \t ")}) {
    const json event = json::parse(lines_of(envelope("hello", std::nullopt, email))[2]);
    EXPECT_FALSE(event.contains("user"));
    EXPECT_FALSE(event["contexts"]["feedback"].contains("contact_email"));
  }
}

TEST(FeedbackEnvelope, DescriptionLimitCountsCharacters) {
  std::string four_byte_chars;
  for (int i = 0; i < 5000; ++i) four_byte_chars += "\U0001F600";
  ASSERT_EQ(four_byte_chars.size(), 20000u);
  // 5,000 characters pass although they take 20,000 bytes, and the two spaces and the newline
  // around them don't count. One more "x" makes 5,001 and is refused.
  EXPECT_TRUE(build_feedback_envelope("id", "  " + four_byte_chars + "\n", std::nullopt, std::nullopt));
  for (const std::string& bad : {std::string(" \n\r\n  "), std::string(), four_byte_chars + "x"}) {
    auto built = build_feedback_envelope("id", bad, std::nullopt, std::nullopt);
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error().text, "Enter a description of up to 5,000 characters.");
  }
}

TEST(FeedbackEnvelope, ScreenshotEndsTheEnvelopeWithItsBytes) {
  const std::string text = envelope("hi", inspect::base64_encode(png_bytes));
  // The length is that of the decoded image, 17, not of the 24 base64 characters passed in.
  const std::string item_header =
      R"({"attachment_type":"event.attachment","content_type":"image/png","filename":"screenshot.png","length":)" +
      std::to_string(png_bytes.size()) + R"(,"type":"attachment"})";
  ASSERT_TRUE(text.ends_with(item_header + "\n" + png_bytes + "\n")) << text;
}

TEST(FeedbackEnvelope, ScreenshotChecks) {
  // Valid base64, so it is the missing PNG signature that gets this one refused.
  const std::string jpeg = inspect::base64_encode("\xFF\xD8\xFF\xE0 jpeg data");
  std::string unpadded = inspect::base64_encode(png_bytes);
  ASSERT_TRUE(unpadded.ends_with("="));
  while (unpadded.ends_with("=")) unpadded.pop_back();
  std::string broken = inspect::base64_encode(png_bytes);
  broken.insert(8, "\n");
  // The character before the one "=" carries two bits that must be zero.
  std::string leftover = inspect::base64_encode(png_bytes);
  // The last group is "c3Q=" and becomes "c3R=". A lenient decoder would give the same bytes for
  // both; the strict one must refuse the second.
  leftover[leftover.size() - 2] += 1;
  // One byte short of the full signature.
  const std::string short_png = inspect::base64_encode(std::string("\x89PNG\r\n\x1a", 7));
  // An empty string is a screenshot that was given and is invalid, unlike std::nullopt, which
  // means none was given.
  for (const std::string& bad : {std::string(), unpadded, broken, jpeg, leftover, short_png, std::string("====")}) {
    auto built = build_feedback_envelope("id", "hi", bad, std::nullopt);
    ASSERT_FALSE(built) << bad;
    EXPECT_EQ(built.error().text, "Invalid screenshot.");
  }
  auto huge = build_feedback_envelope("id", "hi", std::string(max_screenshot_chars + 1, 'A'), std::nullopt);
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().text, "This screenshot is too large. Remove it to send the description.");
  // Exactly at the limit the size test passes and the content decides.
  auto at_limit = build_feedback_envelope("id", "hi", std::string(max_screenshot_chars, 'A'), std::nullopt);
  ASSERT_FALSE(at_limit);
  EXPECT_EQ(at_limit.error().text, "Invalid screenshot.");
  // The description is checked first.
  EXPECT_EQ(build_feedback_envelope("id", " ", std::string(max_screenshot_chars + 1, 'A'), std::nullopt).error().text,
            "Enter a description of up to 5,000 characters.");
}

TEST(Base64Strict, DecodesExactlyTheCanonicalForm) {
  // Lengths 0 to 4 cover the three padding cases. The last value needs its explicit length because
  // it contains a zero byte.
  for (const std::string& bytes :
       {std::string(), std::string("f"), std::string("fo"), std::string("foo"), std::string("\xff\xfe\x00\x01", 4)})
    EXPECT_EQ(decode_base64_strict(inspect::base64_encode(bytes)), bytes);
  // In turn: missing or short padding, non-zero leftover bits ("Zh==" would decode to "f" like
  // "Zg=="), too much padding, padding in the middle, a trailing space, and the two characters of
  // the URL-safe alphabet.
  for (const char* bad : {"Zg", "Zg=", "Zh==", "Zm9=", "Z===", "Zg==Zg==", "Zm9v ", "Zm-v", "Zm_v"})
    EXPECT_FALSE(decode_base64_strict(bad)) << bad;
}

// Writes through pointers into the caller's Sent, because the sender owns the poster and the test
// keeps no handle to it. All three pointers must be set before post() is called.
struct FakePoster final : ReportPoster {
  std::optional<long> status;
  std::string* url;
  std::vector<Header>* headers;
  std::string* body;
  std::optional<long> post(const std::string& u, const std::vector<Header>& h, const std::string& b) override {
    *url = u;
    *headers = h;
    *body = b;
    // No value stands for a request that got no HTTP answer.
    return status;
  }
};

struct Sent {
  std::string url, body;
  std::vector<Header> headers;
  Answer answer = Answer::ok();
};

// Sends a fixed description through the fake. When post() is never reached, url, body and headers
// stay empty.
Sent send(std::optional<long> status, const std::string& address = "https://abc123@reports.example.com/42",
          bool client_ok = true) {
  Sent sent;
  sent.answer =
      send_bug_report({"It crashed", std::nullopt, std::nullopt}, address, [&]() -> std::unique_ptr<ReportPoster> {
        // A null poster plays a client that could not be created.
        if (!client_ok) return nullptr;
        auto poster = std::make_unique<FakePoster>();
        poster->status = status;
        poster->url = &sent.url;
        poster->headers = &sent.headers;
        poster->body = &sent.body;
        return poster;
      });
  return sent;
}

TEST(SendBugReport, PostsOneEnvelopeWithItsTwoHeaders) {
  const Sent sent = send(200);
  ASSERT_TRUE(sent.answer.is_ok()) << sent.answer.error();
  const std::string id = sent.answer.value().get<std::string>();
  EXPECT_EQ(sent.url, "https://reports.example.com/api/42/envelope/");
  ASSERT_EQ(sent.headers.size(), 2u);
  EXPECT_EQ(sent.headers[0].name, "Content-Type");
  EXPECT_EQ(sent.headers[0].value, "application/x-sentry-envelope");
  EXPECT_EQ(sent.headers[1].name, "X-Sentry-Auth");
  EXPECT_TRUE(sent.headers[1].value.starts_with("Sentry sentry_key=abc123, sentry_version=7, sentry_timestamp="))
      << sent.headers[1].value;
  EXPECT_TRUE(sent.body.starts_with(R"({"event_id":")" + id + "\"}\n"));
  EXPECT_EQ(id.size(), 32u);
}

TEST(SendBugReport, FailuresInTheirOrder) {
  struct Case {
    std::optional<long> status;
    std::string address;
    bool client_ok;
    const char* want;
  };
  // Any reply other than success is a refusal, and 302 counts as one. The last three rows carry
  // status 200, so their errors must come from the missing client or the address and not from the
  // reply. An empty address has its own message, apart from a malformed one.
  const Case cases[] = {
      {204, "https://k@h.example/1", true, nullptr},
      {302, "https://k@h.example/1", true, "Sentry could not accept this report (HTTP 302). Try again later."},
      {429, "https://k@h.example/1", true, "Sentry could not accept this report (HTTP 429). Try again later."},
      {std::nullopt, "https://k@h.example/1", true, "Could not confirm delivery. Check your connection and try again."},
      {200, "https://k@h.example/1", false, "Could not start the report request."},
      {200, "not an address", false, "Invalid reporting configuration."},
      {200, "", false, "Bug reports are not set up in this build."},
  };
  for (const auto& c : cases) {
    const Sent sent = send(c.status, c.address, c.client_ok);
    SCOPED_TRACE(c.address + " " + std::to_string(c.status.value_or(-1)));
    if (c.want == nullptr) {
      EXPECT_TRUE(sent.answer.is_ok());
    } else {
      ASSERT_FALSE(sent.answer.is_ok());
      EXPECT_EQ(sent.answer.error(), c.want);
    }
  }
}

TEST(SendBugReport, DecodesDiagnosticsInBothForms) {
  struct Case {
    Json args;
    std::optional<std::string> email;
    const char* error;  // nullptr: decodes
  };
  // Diagnostics may be an object with a named email or an array holding the email as its one
  // element. Missing or null values mean no email, and the unknown key "other" is ignored.
  const Case cases[] = {
      {Json{{"message", "m"}}, std::nullopt, nullptr},
      {Json{{"message", "m"}, {"diagnostics", nullptr}}, std::nullopt, nullptr},
      {Json{{"message", "m"}, {"diagnostics", {{"email", nullptr}}}}, std::nullopt, nullptr},
      {Json{{"message", "m"}, {"diagnostics", {{"email", "a@b"}, {"other", 1}}}}, "a@b", nullptr},
      {Json{{"message", "m"}, {"diagnostics", Json::array({"a@b"})}}, "a@b", nullptr},
      {Json{{"message", "m"}, {"diagnostics", Json::array({nullptr})}}, std::nullopt, nullptr},
      {Json{{"message", "m"}, {"diagnostics", Json::array({"a", "b"})}}, std::nullopt,
       "invalid args `diagnostics` for command `send_bug_report`: invalid length 2, expected struct ReportDiagnostics "
       "with 1 element"},
      {Json{{"message", "m"}, {"diagnostics", "a@b"}}, std::nullopt,
       "invalid args `diagnostics` for command `send_bug_report`: invalid type: string \"a@b\", expected struct "
       "ReportDiagnostics"},
      {Json{{"message", "m"}, {"diagnostics", {{"email", 3}}}}, std::nullopt,
       "invalid args `diagnostics` for command `send_bug_report`: invalid type: integer `3`, expected a string"},
      {Json{{"screenshot", nullptr}}, std::nullopt,
       "invalid args `message` for command `send_bug_report`: command send_bug_report missing required key message"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(dump_json(c.args));
    try {
      const BugReport report = decode_bug_report(ArgReader("send_bug_report", c.args));
      // Reached only when decoding succeeded, so a row that expects an error fails here.
      EXPECT_EQ(c.error, nullptr);
      EXPECT_EQ(report.email, c.email);
    } catch (const InvalidArgs& bad) {
      // A row meant to decode stops here and prints the refusal it got.
      ASSERT_NE(c.error, nullptr) << bad.what();
      EXPECT_EQ(std::string(bad.what()), c.error);
    }
  }
}

}  // namespace
}  // namespace sorvane::bug_report
