// HTTPS on Windows with the system's client, WinHTTP: its TLS, its certificate store and its
// proxy settings. Redirects are followed here, not by WinHTTP, so that every hop is checked to be
// https before anything is sent to it.
#include <windows.h>
// After windows.h: these need its types.
#include <shlwapi.h>
#include <winhttp.h>

#include <algorithm>
#include <iterator>
#include <memory>

#include "base/ascii.h"
#include "platform/https.h"
#include "platform/win32/wide.h"

namespace sorvane::platform {
namespace {

using Clock = std::chrono::steady_clock;

struct InternetCloser {
  void operator()(void* h) const { WinHttpCloseHandle(h); }
};
using Internet = std::unique_ptr<void, InternetCloser>;

// What one request may still spend: the stall limit, cut short by the whole request's deadline.
struct Budget {
  const HttpRequest& request;
  std::optional<Clock::time_point> deadline;

  explicit Budget(const HttpRequest& r) : request(r) {
    if (r.total_timeout.count() > 0) deadline = Clock::now() + r.total_timeout;
  }
  bool expired() const { return deadline && Clock::now() >= *deadline; }
  int limit(std::chrono::milliseconds wanted) const {
    if (deadline) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
      wanted = std::clamp(left, std::chrono::milliseconds(1), wanted);
    }
    return static_cast<int>(std::min<int64_t>(wanted.count(), 0x7FFFFFFF));
  }
  int stall() const { return limit(std::chrono::duration_cast<std::chrono::milliseconds>(request.stall_timeout)); }
  int connect() const { return limit(request.connect_timeout); }
};

Error io_error(std::string text) { return Error{ErrorKind::io, std::move(text)}; }

// The client's own words for the failures a caller may meet, the code kept for support.
std::string winhttp_text(DWORD code) {
  const char* text = "The request failed";
  switch (code) {
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      text = "Could not resolve the server's name";
      break;
    case ERROR_WINHTTP_CANNOT_CONNECT:
      text = "Could not connect to the server";
      break;
    case ERROR_WINHTTP_CONNECTION_ERROR:
      text = "The connection to the server was reset";
      break;
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      text = "The server's answer could not be read";
      break;
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
      text = "The server's certificate could not be verified";
      break;
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
      // Also what a certificate that fails verification gives on some systems.
      text = "The secure connection failed (the server's certificate may not be trusted)";
      break;
    case ERROR_WINHTTP_INVALID_URL:
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
      text = "The URL is not valid";
      break;
    default:
      break;
  }
  return std::string(text) + " (WinHTTP error " + std::to_string(code) + ")";
}

Error timed_out(const Budget& budget) {
  return io_error("Operation timed out after " + std::to_string(budget.request.total_timeout.count()) +
                  " milliseconds");
}

// A failed call: a time-out tells the stall from the end of the whole request's time.
Error call_failure(const Budget& budget) {
  const DWORD code = GetLastError();
  // Wine's WinHTTP passes on the socket's own time-out code.
  if (code == ERROR_WINHTTP_TIMEOUT || code == WSAETIMEDOUT) {
    if (budget.expired()) return timed_out(budget);
    return stalled_transfer(budget.request.stall_timeout);
  }
  return io_error(winhttp_text(code));
}

struct UrlParts {
  std::wstring host;
  std::wstring path;  // path and query
  INTERNET_PORT port = 0;
  bool https = false;
};

Result<UrlParts> crack(const std::string& text) {
  const std::wstring wide = win32::widen(text);
  URL_COMPONENTS c{};
  c.dwStructSize = sizeof c;
  c.dwSchemeLength = c.dwHostNameLength = c.dwUrlPathLength = c.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &c) || c.dwHostNameLength == 0)
    return Error{ErrorKind::invalid_input, "URL rejected: " + winhttp_text(GetLastError())};
  UrlParts parts;
  parts.host.assign(c.lpszHostName, c.dwHostNameLength);
  parts.path.assign(c.lpszUrlPath, c.dwUrlPathLength);
  parts.path.append(c.lpszExtraInfo, c.dwExtraInfoLength);
  if (parts.path.empty()) parts.path = L"/";
  parts.port = c.nPort;
  parts.https = c.nScheme == INTERNET_SCHEME_HTTPS;
  if (!parts.https) {
    const std::string scheme = win32::narrow(std::wstring_view(c.lpszScheme, c.dwSchemeLength));
    return Error{ErrorKind::invalid_input, "Protocol \"" + scheme + "\" is not allowed: only https is spoken"};
  }
  return parts;
}

// The host of a URL as RFC 3986 allows it: a name of letters, digits, '-' and '.', or an
// address in brackets; the rest of the URL is left to WinHTTP's parser.
bool plausible_host(std::string_view host) {
  if (host.empty()) return false;
  if (host.front() == '[') return host.size() > 2 && host.back() == ']';
  return std::all_of(host.begin(), host.end(), [](char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-' || ch == '.' ||
           ch == '_';
  });
}

Result<void> add_headers(HINTERNET request, const HttpRequest& r) {
  for (const auto& h : r.headers) {
    const std::wstring line = win32::widen(h.name + ": " + h.value);
    if (!WinHttpAddRequestHeaders(request, line.c_str(), static_cast<DWORD>(line.size()),
                                  WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE))
      return io_error(winhttp_text(GetLastError()));
  }
  return {};
}

std::wstring query_text(HINTERNET request, DWORD what) {
  DWORD bytes = 0;
  WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &bytes,
                      WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || bytes == 0) return {};
  std::wstring out(bytes / sizeof(wchar_t), L'\0');
  if (!WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, out.data(), &bytes, WINHTTP_NO_HEADER_INDEX))
    return {};
  out.resize(bytes / sizeof(wchar_t));
  return out;
}

// The status line and the headers as the server sent them, read line by line (add_header_line).
ResponseHead read_head(HINTERNET request) {
  ResponseHead head;
  DWORD status = 0, size = sizeof status;
  WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                      &status, &size, WINHTTP_NO_HEADER_INDEX);
  head.status = static_cast<long>(status);
  head.reason = win32::narrow(query_text(request, WINHTTP_QUERY_STATUS_TEXT));
  if (head.reason.empty()) head.reason = std::string(standard_reason(head.status));
  const std::string raw = win32::narrow(query_text(request, WINHTTP_QUERY_RAW_HEADERS_CRLF));
  std::string_view rest = raw;
  bool status_line = true;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (!std::exchange(status_line, false)) add_header_line(head, line);
  }
  return head;
}

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The Location of a redirect made absolute against the URL it answered.
std::optional<std::string> redirect_target(const std::string& base, const std::string& location) {
  const std::wstring wide_base = win32::widen(base), wide_location = win32::widen(location);
  std::wstring joined(4096, L'\0');
  DWORD size = static_cast<DWORD>(joined.size());
  HRESULT made = UrlCombineW(wide_base.c_str(), wide_location.c_str(), joined.data(), &size, 0);
  if (made == E_POINTER) {  // `size` now says what it needs
    joined.assign(size + 1, L'\0');
    size = static_cast<DWORD>(joined.size());
    made = UrlCombineW(wide_base.c_str(), wide_location.c_str(), joined.data(), &size, 0);
  }
  if (made != S_OK) return std::nullopt;
  return win32::narrow(std::wstring_view(joined.data(), size));
}

// Reads the body until the connection ends; one that ends before `declared` bytes is a broken
// transfer, not the body.
Result<void> read_body(HINTERNET request, const Budget& budget, std::optional<uint64_t> declared,
                       HttpResponse& response) {
  const HttpRequest& r = budget.request;
  std::string buffer(64 * 1024, '\0');
  for (;;) {
    const int wait = budget.stall();
    WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_TIMEOUT, const_cast<int*>(&wait), sizeof wait);
    DWORD n = 0;
    if (!WinHttpReadData(request, buffer.data(), static_cast<DWORD>(buffer.size()), &n)) return call_failure(budget);
    if (n == 0) {
      if (auto cut = short_body(declared, response.body.size())) return *cut;
      return {};
    }
    if (response.body.size() + n > r.max_body_bytes) return body_past_cap(r.max_body_bytes);
    const std::string_view chunk(buffer.data(), n);
    response.body.append(chunk);
    if (r.on_chunk) r.on_chunk(chunk, response.head);
    if (budget.expired()) return timed_out(budget);
  }
}

// One hop's handles; the request is closed before its connection.
struct Hop {
  Internet connection;
  Internet request;
};

// One hop: the request sent to `url` and its answer's head; the body is left to read.
Result<Hop> exchange(HINTERNET session, const std::string& url, Method method, const Budget& budget) {
  auto parts = crack(url);
  if (!parts) return parts.error();
  Internet connection(WinHttpConnect(session, parts->host.c_str(), parts->port, 0));
  if (!connection) return io_error(winhttp_text(GetLastError()));
  Internet request(WinHttpOpenRequest(connection.get(), method == Method::post ? L"POST" : L"GET", parts->path.c_str(),
                                      nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE));
  if (!request) return io_error(winhttp_text(GetLastError()));
  DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  WinHttpSetOption(request.get(), WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never);
  WinHttpSetTimeouts(request.get(), budget.connect(), budget.connect(), budget.stall(), budget.stall());
  if (auto added = add_headers(request.get(), budget.request); !added) return added.error();
  // Without a valid length the body ends with the connection.
  if (budget.request.tolerate_bad_length) {
    static constexpr wchar_t close[] = L"Connection: close";
    WinHttpAddRequestHeaders(request.get(), close, static_cast<DWORD>(std::size(close) - 1),
                             WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE);
  }
  const std::string& body = budget.request.body;
  const bool post = method == Method::post;
  const DWORD length = post ? static_cast<DWORD>(body.size()) : 0;
  if (!WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                          post && !body.empty() ? const_cast<char*>(body.data()) : WINHTTP_NO_REQUEST_DATA, length,
                          length, 0) ||
      !WinHttpReceiveResponse(request.get(), nullptr))
    return call_failure(budget);
  return Hop{std::move(connection), std::move(request)};
}

Internet open_session() {
  // No agent name: the callers send their own User-Agent header.
  return Internet(
      WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
}

}  // namespace

Result<HttpResponse> https_send(const HttpRequest& request) {
  if (auto invalid = invalid_header(request)) return *invalid;
  const Budget budget(request);
  Internet session = open_session();
  if (!session) return io_error(winhttp_text(GetLastError()));
  std::string url = request.url;
  Method method = request.method;
  for (long hops = 0;; ++hops) {
    auto answered = exchange(session.get(), url, method, budget);
    if (!answered) return answered.error();
    HttpResponse response;
    response.head = read_head(answered->request.get());
    const auto location = response.head.header("Location");
    if (is_redirect(response.head.status) && request.max_redirects > 0 && location) {
      if (hops >= request.max_redirects)
        return io_error("Maximum (" + std::to_string(request.max_redirects) + ") redirects followed");
      auto next = redirect_target(url, *location);
      if (!next) return Error{ErrorKind::invalid_input, "the redirect's Location is not a URL: " + *location};
      url = std::move(*next);
      // As browsers do: a 303 and a POST answered with 301 or 302 go on as a GET.
      if (response.head.status == 303 || (method == Method::post && response.head.status <= 302)) method = Method::get;
      continue;
    }
    // A declared length past the cap fails before the body is read; one that is no number fails
    // the response unless the caller finds the body's end itself. A bodyless status declares no
    // length, whatever its Content-Length says.
    const BodyFraming framing = body_framing(response.head);
    if (framing.length.value_or(0) > request.max_body_bytes) return declared_past_cap();
    if (framing.unreadable_length && !request.tolerate_bad_length) return io_error("Invalid Content-Length: value");
    if (auto read = read_body(answered->request.get(), budget, framing.length, response); !read) return read.error();
    return response;
  }
}

Result<Url> parse_https_url(std::string_view text) {
  if (auto nul = nul_in_url(text)) return *nul;
  const std::string owned(text);
  const std::wstring wide = win32::widen(owned);
  URL_COMPONENTS c{};
  c.dwStructSize = sizeof c;
  c.dwSchemeLength = c.dwHostNameLength = c.dwUrlPathLength = c.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (wide.empty() || !WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &c))
    return Error{ErrorKind::invalid_input, "Malformed input to a URL function"};
  Url url;
  url.text = owned;
  url.scheme = win32::narrow(std::wstring_view(c.lpszScheme, c.dwSchemeLength));
  url.host = win32::narrow(std::wstring_view(c.lpszHostName, c.dwHostNameLength));
  for (char& ch : url.scheme) ch = lower_ascii(ch);
  if (!plausible_host(url.host) || url.text.find_first_of(" \t\r\n") != std::string::npos)
    return Error{ErrorKind::invalid_input, "Bad hostname or blank in the URL"};
  return url;
}

}  // namespace sorvane::platform
