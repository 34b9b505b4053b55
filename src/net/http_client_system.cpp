// The Windows build sends through the system's HTTPS client, WinHTTP, which the platform layer holds.
#include "net/http_client.h"

namespace sorvane::net {

platform::Result<HttpResponse> send(const HttpRequest& request) { return platform::https_send(request); }

platform::Result<Url> parse_url(std::string_view text) { return platform::parse_https_url(text); }

}  // namespace sorvane::net
