/*
 * Interprets response heads and words the errors of HTTP transfers, without doing any network work
 * itself. Raw header lines are trimmed, split and folded into a ResponseHead; the framing code
 * then looks headers up there to decide whether a Content-Length bounds the body. That length can
 * in turn be compared with the bytes received to detect a body cut short. Header lines must be
 * added in arrival order, because a folded line extends the last header stored. The functions
 * share no state beyond the arguments they are given.
 */
#include "platform/https.h"

#include "base/ascii.h"

namespace sorvane::platform {
namespace {

// A lone CR or LF counts, not just the pair.
bool has_line_break(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// Returns a copy, so the result stays valid if the header list changes later.
std::optional<std::string> ResponseHead::header(std::string_view name) const {
  for (const auto& h : headers)
    if (equals_ascii_case_insensitive(h.name, name)) return h.value;
  return std::nullopt;
}

std::optional<uint64_t> parse_content_length(std::string_view value) {
  for (unsigned char c : value)
    if (!((c >= 0x20 && c < 0x7F) || c == '\t')) return std::nullopt;
  // Only one plus sign is dropped: "+5" gives 5, while "++5" fails at the digit check below.
  if (value.starts_with('+')) value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  uint64_t n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t digit = uint64_t(c - '0');
    // Tests before multiplying, so n never wraps. With n at 1844674407370955161, a next digit of 5
    // gives exactly UINT64_MAX and passes; 6 lowers the bound to 1844674407370955160 and is
    // refused.
    if (n > (UINT64_MAX - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return n;
}

bool bodyless_status(long status) { return (status >= 100 && status < 200) || status == 204 || status == 304; }

BodyFraming body_framing(const ResponseHead& head) {
  BodyFraming framing;
  // Any Transfer-Encoding value, even an empty one, makes Content-Length irrelevant, so a
  // malformed length beside it is not flagged as unreadable.
  if (bodyless_status(head.status) || head.header("Transfer-Encoding")) return framing;
  if (const auto value = head.header("Content-Length")) {
    framing.length = parse_content_length(*value);
    framing.unreadable_length = !framing.length;
  }
  return framing;
}

// Merges the missing and the unreadable length into nullopt; callers that must tell them apart
// need body_framing.
std::optional<uint64_t> declared_length(const ResponseHead& head) { return body_framing(head).length; }

// The result points into the caller's text and must not outlive it. Line breaks are cut only at
// the end.
std::string_view trim_head_blanks(std::string_view line) {
  while (!line.empty() && is_blank(line.front())) line.remove_prefix(1);
  while (!line.empty() && (is_blank(line.back()) || line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  return line;
}

void add_header_line(ResponseHead& head, std::string_view line) {
  const std::string_view text = trim_head_blanks(line);
  if (text.empty()) return;
  // An obsolete folded line: the header before it goes on, as if joined by one space.
  if (is_blank(line.front())) {
    // A folded line before the first header has nothing to extend and is dropped.
    if (!head.headers.empty()) {
      std::string& value = head.headers.back().value;
      // No space is added to an empty value, so "Name:" followed by " x" yields "x".
      value += value.empty() ? "" : " ";
      value += text;
    }
    return;
  }
  // Splits at the first colon, so "Host: a:80" keeps "a:80" as its value.
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return;
  head.headers.push_back(
      {std::string(trim_head_blanks(text.substr(0, colon))), std::string(trim_head_blanks(text.substr(colon + 1)))});
}

Error body_past_cap(uint64_t max_body_bytes) {
  return Error{ErrorKind::io,
               "the response is larger than " + std::to_string(max_body_bytes) + " bytes and was cut off"};
}

Error declared_past_cap() { return Error{ErrorKind::io, "Maximum file size exceeded"}; }

Error stalled_transfer(std::chrono::seconds stall_timeout) {
  return Error{ErrorKind::io,
               "Operation too slow: nothing was transferred for " + std::to_string(stall_timeout.count()) + " seconds"};
}

std::optional<Error> short_body(std::optional<uint64_t> declared, uint64_t received) {
  // Receiving more than declared is no error here, and returning early keeps the subtraction below
  // from wrapping: 10 declared and 4 received reports 6 bytes remaining.
  if (!declared || received >= *declared) return std::nullopt;
  return Error{ErrorKind::io,
               "transfer closed with " + std::to_string(*declared - received) + " bytes remaining to read"};
}

std::optional<Error> nul_in_url(std::string_view text) {
  // The view carries its own length, so a NUL in the middle is found where a C string would simply
  // end.
  if (text.find('\0') == std::string_view::npos) return std::nullopt;
  return Error{ErrorKind::invalid_input, "the URL holds a NUL character"};
}

std::optional<Error> invalid_header(const HttpRequest& request) {
  // Stops at the first bad header. A line break would start another header line, and a colon in
  // the name would move the split. The message gives the name but not the value.
  for (const auto& h : request.headers)
    if (h.name.empty() || has_line_break(h.name) || has_line_break(h.value) || h.name.find(':') != std::string::npos)
      return Error{ErrorKind::invalid_input, "invalid HTTP header name or value: " + h.name};
  return std::nullopt;
}

// The views refer to string literals, so they stay valid for the whole run.
std::string_view standard_reason(long status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    default:
      return "";
  }
}

}  // namespace sorvane::platform
