#pragma once
// HTTPS requests: the request and response types the network layer (net/) is written in, and the
// system's own client on Windows (WinHTTP), which net/ sends through there. On Linux net/ holds
// the client (libcurl). Every hop of a request, redirects included, must use https; time-outs for
// the connection, for a stalled transfer and (optionally) for the whole request; a cap on the
// body; the status with its reason phrase.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace sorvane::platform {

struct Header {
  std::string name;
  std::string value;
};

// The status line and headers of the final response (after redirects).
struct ResponseHead {
  long status = 0;
  std::string reason;  // the server's phrase, or the standard one when the server sent none
  std::vector<Header> headers;

  // The first header of that name (ASCII case-insensitive), as sent without surrounding blanks.
  std::optional<std::string> header(std::string_view name) const;
};

struct HttpResponse {
  ResponseHead head;
  std::string body;
};

enum class Method { get, post };

// Called with each chunk of the body as it arrives, on the thread that sent the request.
using ChunkCallback = std::function<void(std::string_view chunk, const ResponseHead& head)>;

struct HttpRequest {
  Method method = Method::get;
  std::string url;
  std::vector<Header> headers;
  std::string body;  // sent with POST
  std::chrono::milliseconds connect_timeout{15'000};
  // A transfer that moves no byte for this long fails, also while it waits for the response.
  std::chrono::seconds stall_timeout{30};
  // The whole request, redirects included; zero means no limit.
  std::chrono::milliseconds total_timeout{0};
  long max_redirects = 5;  // 0: a redirect is answered as it is, not followed
  uint64_t max_body_bytes = 16 * 1024 * 1024;
  ChunkCallback on_chunk;  // optional
  // The body's end is found by this client rather than by curl, which fails a whole response
  // whose Content-Length is no number: a valid length still ends the body (a shorter body fails),
  // while one that is not (abc, -5) leaves the body to run to the end of the connection, which
  // the request asks the server to close after its answer.
  bool tolerate_bad_length = false;
};

struct Url {
  std::string text;  // normalised by the parser
  std::string scheme;
  std::string host;
};

// A Content-Length value: visible ASCII (tabs allowed) holding an unsigned 64-bit decimal
// number, a leading "+" accepted; nothing otherwise. Pure.
std::optional<uint64_t> parse_content_length(std::string_view value);
// Whether a response of this status has no body whatever its headers say (1xx, 204, 304). Pure.
bool bodyless_status(long status);

// How a response's head frames its body. Only a response that may have a body and is not
// chunked (no Transfer-Encoding) is framed by its Content-Length.
struct BodyFraming {
  std::optional<uint64_t> length;  // that Content-Length, when it is a number
  bool unreadable_length = false;  // that Content-Length is there but no number
};
// The framing of `head`, read once per response. Pure.
BodyFraming body_framing(const ResponseHead& head);
// The length that frames a response's body: none for a bodyless status, a chunked body (a
// Transfer-Encoding) or a Content-Length that is missing or no number. Pure.
std::optional<uint64_t> declared_length(const ResponseHead& head);

// Spaces and tabs cut at both ends of a line of the head, and its line break. Pure.
std::string_view trim_head_blanks(std::string_view line);
// Adds one header line as the server sent it ("Name: value", its line break included or not) to
// `head`, blanks around the name and the value cut. A line that begins with a blank continues
// the header before it: its text joins that value after one space. A line without a colon, and
// an empty one, add nothing. Pure.
void add_header_line(ResponseHead& head, std::string_view line);

// The failures both clients report in the same words (libcurl's where it has them).
// A body that grew past `max_body_bytes` as it arrived.
Error body_past_cap(uint64_t max_body_bytes);
// A declared length past the cap, refused before the body is read.
Error declared_past_cap();
// A transfer that moved no byte for `stall_timeout`.
Error stalled_transfer(std::chrono::seconds stall_timeout);
// A body that ended before its declared length; nullopt when nothing is declared or it is whole.
std::optional<Error> short_body(std::optional<uint64_t> declared, uint64_t received);
// A URL text that holds a NUL character, which no parser would see past; nullopt otherwise.
std::optional<Error> nul_in_url(std::string_view text);

// The standard reason phrase of an HTTP status ("Not Found" for 404), empty when there is none.
std::string_view standard_reason(long status);

// The error of a header that could not be sent as it is (a line break, a colon in the name, an
// empty name); nullopt when every header of `request` is fine. Pure.
std::optional<Error> invalid_header(const HttpRequest& request);

// Windows only (WinHTTP). Sends the request and waits for the whole body; the contract of
// net::send. Release builds trust the system's certificate store alone. Thread-safe.
Result<HttpResponse> https_send(const HttpRequest& request);

// Windows only (WinHTTP). Parses an absolute http or https URL; the contract of net::parse_url.
Result<Url> parse_https_url(std::string_view text);

}  // namespace sorvane::platform
