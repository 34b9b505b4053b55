/*
 * Builds the bytes of one Sentry envelope from a description, an optional e-mail and an optional
 * base64 screenshot. The envelope is a header line with the event id, then a feedback event and,
 * when there is a screenshot, a PNG attachment. The text is checked before anything is written;
 * the image is checked after the event item, so a bad screenshot discards the output built so far.
 */
#include "bug_report/feedback.h"

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "crash_reporting/event_id.h"
#include "crash_reporting/release.h"
#include "platform/os_info.h"

namespace sorvane::bug_report {
namespace {

using nlohmann::json;

platform::Error failure(const char* text) { return platform::Error{platform::ErrorKind::invalid_input, text, 0}; }

json os_tags() {
  const auto os = platform::os_info();
  return {{"host.arch", platform::build_arch()},
          {"os", platform::build_os_family()},
          {"os.name", os.name},
          {"os.version", os.version}};
}

// A non-empty e-mail goes in twice, as the feedback's contact and as the event's user; an empty
// one leaves both keys out.
json feedback_event(const std::string& event_id, std::string_view message, std::string_view email) {
  json feedback = {{"message", message}, {"source", "custom"}};
  json event = {{"environment", "production"},
                {"event_id", event_id},
                {"level", "info"},
                {"platform", "native"},
                {"release", crash_reporting::release_name()},
                {"tags", os_tags()},
                {"type", "feedback"}};
  if (!email.empty()) {
    feedback["contact_email"] = email;
    event["user"] = {{"email", email}};
  }
  event["contexts"] = {{"feedback", std::move(feedback)}};
  return event;
}

bool is_png(std::string_view bytes) {
  static constexpr std::string_view signature("\x89PNG\r\n\x1a\n", 8);
  return bytes.size() >= 8 && bytes.substr(0, 8) == signature;
}

// `header` must give the payload's exact byte count as `length`: a PNG holds newline bytes itself,
// so the closing newline cannot mark its end.
void append_item(std::string& out, const json& header, std::string_view payload) {
  out += crash_reporting::compact_json(header);
  out += '\n';
  out += payload;
  out += '\n';
}

}  // namespace

std::size_t scalar_count(std::string_view text) {
  std::size_t n = 0;
  // UTF-8 continuation bytes look like 10xxxxxx and are skipped, so "é" (C3 A9) counts once.
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

std::optional<std::string> decode_base64_strict(std::string_view text) {
  // Built once, on first use. Characters outside the alphabet map to -1, and so does "=", which
  // makes padding in a wrong place fail the lookup.
  static const std::array<int8_t, 256> values = [] {
    std::array<int8_t, 256> v{};
    v.fill(-1);
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
    return v;
  }();
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    // Only the last group may be padded: "TWE=" gives 1 and "TQ==" gives 2, while "TQ=A" gives 0
    // and then fails on its "=".
    const std::size_t pad = last ? (text[i + 3] == '=') + (text[i + 2] == '=' && text[i + 3] == '=') : 0;
    uint32_t group = 0;
    for (std::size_t k = 0; k < 4 - pad; ++k) {
      const int8_t v = values[static_cast<unsigned char>(text[i + k])];
      if (v < 0) return std::nullopt;
      group = (group << 6) | static_cast<uint32_t>(v);
    }
    // Lines a short group up with 24 bits. "TQ==" has the values 19 and 16, so 1232 shifted by 12
    // is 0x4D0000, the byte "M"; "TR==" gives 0x4D1000 and is refused.
    group <<= 6 * pad;
    // Bits below the last whole byte must be zero, or two texts would decode to the same bytes.
    if ((pad == 1 && (group & 0xFF) != 0) || (pad == 2 && (group & 0xFFFF) != 0)) return std::nullopt;
    out += static_cast<char>(group >> 16);
    if (pad < 2) out += static_cast<char>((group >> 8) & 0xFF);
    if (pad < 1) out += static_cast<char>(group & 0xFF);
  }
  return out;
}

platform::Result<std::string> build_feedback_envelope(const std::string& event_id, std::string_view description,
                                                      const std::optional<std::string>& screenshot,
                                                      const std::optional<std::string>& email) {
  const std::string_view message = trim_unicode_white_space(description);
  // The limit applies to the trimmed text and counts characters, not bytes.
  if (message.empty() || scalar_count(message) > max_description_chars) return failure(description_text);
  std::string out = crash_reporting::compact_json(json{{"event_id", event_id}});
  out += '\n';
  const std::string_view contact = email ? trim_unicode_white_space(*email) : std::string_view();
  const std::string event = crash_reporting::compact_json(feedback_event(event_id, message, contact));
  append_item(out, json{{"length", event.size()}, {"type", "feedback"}}, event);
  if (!screenshot) return out;
  // Measured on the base64 text, so an oversized screenshot is refused before memory is spent on
  // decoding it.
  if (screenshot->size() > max_screenshot_chars) return failure(screenshot_too_large_text);
  const auto png = decode_base64_strict(*screenshot);
  if (!png || !is_png(*png)) return failure(invalid_screenshot_text);
  append_item(out,
              json{{"attachment_type", "event.attachment"},
                   {"content_type", "image/png"},
                   {"filename", "screenshot.png"},
                   {"length", png->size()},
                   {"type", "attachment"}},
              *png);
  return out;
}

}  // namespace sorvane::bug_report
