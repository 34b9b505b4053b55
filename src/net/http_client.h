#pragma once
// HTTPS requests (the types are in platform/https.h): on Linux with libcurl, on Windows with the
// system's WinHTTP. Every hop of a request, redirects included, must use https; time-outs for the
// connection, for a stalled transfer and (optionally) for the whole request; a cap on the body;
// the status with its reason phrase. Release builds trust the system's certificate store; Linux
// test builds also trust the CA file named by SORVANE_TEST_CA_FILE (Windows tests add their
// certificate to the user's store instead).
#include <string_view>

#include "base/result.h"
#include "platform/https.h"

namespace sorvane::net {

using platform::ChunkCallback;
using platform::Header;
using platform::HttpRequest;
using platform::HttpResponse;
using platform::Method;
using platform::parse_content_length;
using platform::ResponseHead;
using platform::standard_reason;
using platform::Url;

// Sends the request and waits for the whole body. Any status is a response; a failure to connect,
// a refused protocol, a TLS failure, a time-out, a body past the cap or a broken transfer is an
// error holding the client's own text. An exception of `on_chunk`, or std::bad_alloc when the
// response does not fit in memory, ends the transfer and is rethrown. Thread-safe: each call has
// its own connection.
platform::Result<HttpResponse> send(const HttpRequest& request);

// Parses an absolute URL; the error holds the parser's text. Pure.
platform::Result<Url> parse_url(std::string_view text);

}  // namespace sorvane::net
