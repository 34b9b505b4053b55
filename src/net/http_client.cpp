#include "net/http_client.h"

// Plain declarations of the entry points, without the option-type checking macros, so that each
// can be named as a pointer in the table below.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <cstdlib>
#include <exception>
#include <memory>

#include "platform/library.h"

namespace sorvane::net {
namespace {

using platform::Error;
using platform::ErrorKind;

// libcurl is loaded on the first request or URL parse: the starts that never make one, such as
// the storage report, do not map it nor the TLS, Kerberos and directory libraries it brings.
// Every libcurl call below goes through this table, by the library's own name.
#define SV_CURL_ENTRY_POINTS(X) \
  X(curl_easy_cleanup)          \
  X(curl_easy_getinfo)          \
  X(curl_easy_init)             \
  X(curl_easy_perform)          \
  X(curl_easy_setopt)           \
  X(curl_easy_strerror)         \
  X(curl_free)                  \
  X(curl_global_init)           \
  X(curl_slist_append)          \
  X(curl_slist_free_all)        \
  X(curl_url)                   \
  X(curl_url_cleanup)           \
  X(curl_url_get)               \
  X(curl_url_set)               \
  X(curl_url_strerror)

struct CurlApi {
  SV_CURL_ENTRY_POINTS(SV_ENTRY_POINT_MEMBER)
};

// The library's runtime name for the API the client is compiled against.
constexpr const char* curl_library = "libcurl.so.4";

platform::Result<void> resolve(CurlApi& api) {
  auto library = platform::load_library(curl_library);
  if (!library) return Error{ErrorKind::not_found, "the network library could not be loaded: " + library.error().text};
#define SV_CURL_RESOLVE(name)                                           \
  if (!platform::resolve_entry_point(library.value(), #name, api.name)) \
    return Error{ErrorKind::not_found, "the network library lacks " #name};
  SV_CURL_ENTRY_POINTS(SV_CURL_RESOLVE)
#undef SV_CURL_RESOLVE
  if (api.curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
    return Error{ErrorKind::other, "the network library could not start"};
  return {};
}

// Loads and starts libcurl the first time only; thread-safe.
const platform::LoadedApi<CurlApi>& loaded_curl() { return platform::load_once<CurlApi, resolve>(); }

platform::Result<void> load_curl() { return loaded_curl().status; }

}  // namespace
}  // namespace sorvane::net

// Calls by name through the table; only reached after load_curl() succeeded. (The header's own
// argument-count macros of two of them make way.)
#undef curl_easy_getinfo
#undef curl_easy_setopt
#define SV_CURL_CALL_MACRO(name) (::sorvane::net::loaded_curl().api.name)
#define curl_easy_cleanup SV_CURL_CALL_MACRO(curl_easy_cleanup)
#define curl_easy_getinfo SV_CURL_CALL_MACRO(curl_easy_getinfo)
#define curl_easy_init SV_CURL_CALL_MACRO(curl_easy_init)
#define curl_easy_perform SV_CURL_CALL_MACRO(curl_easy_perform)
#define curl_easy_setopt SV_CURL_CALL_MACRO(curl_easy_setopt)
#define curl_easy_strerror SV_CURL_CALL_MACRO(curl_easy_strerror)
#define curl_free SV_CURL_CALL_MACRO(curl_free)
#define curl_slist_append SV_CURL_CALL_MACRO(curl_slist_append)
#define curl_slist_free_all SV_CURL_CALL_MACRO(curl_slist_free_all)
#define curl_url SV_CURL_CALL_MACRO(curl_url)
#define curl_url_cleanup SV_CURL_CALL_MACRO(curl_url_cleanup)
#define curl_url_get SV_CURL_CALL_MACRO(curl_url_get)
#define curl_url_set SV_CURL_CALL_MACRO(curl_url_set)
#define curl_url_strerror SV_CURL_CALL_MACRO(curl_url_strerror)

namespace sorvane::net {
namespace {

// What the callbacks of one transfer share.
struct Transfer {
  explicit Transfer(const HttpRequest& r) : request(r) {}

  const HttpRequest& request;
  HttpResponse response;
  bool over_cap = false;
  bool stalled = false;
  std::exception_ptr failure;
  std::chrono::steady_clock::time_point last_progress = std::chrono::steady_clock::now();
  curl_off_t last_bytes = 0;
  // With tolerate_bad_length: the final response's valid declared length, read at its first body
  // byte; whether the body reached it (and the transfer was ended here); whether it passed the cap.
  bool length_read = false;
  std::optional<uint64_t> declared;
  bool complete = false;
  bool declared_over_cap = false;
};

// A transfer stalls when no byte moved either way for the stall time-out. (curl's own low-speed
// check averages over several seconds, so a burst followed by silence would pass it for long.)
int on_progress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
  auto& t = *static_cast<Transfer*>(user);
  const auto now = std::chrono::steady_clock::now();
  if (down + up != t.last_bytes) {
    t.last_bytes = down + up;
    t.last_progress = now;
    return 0;
  }
  if (now - t.last_progress < t.request.stall_timeout) return 0;
  t.stalled = true;
  return 1;
}

// "HTTP/1.1 404 Not Found": a new response begins (after a redirect or an interim 1xx answer).
void start_response(ResponseHead& head, std::string_view line) {
  head = ResponseHead{};
  auto space = line.find(' ');
  if (space == std::string_view::npos) return;
  std::string_view rest = line.substr(space + 1);
  auto end = rest.find(' ');
  std::string_view code = rest.substr(0, end);
  long status = 0;
  for (char c : code) {
    if (c < '0' || c > '9') return;
    status = status * 10 + (c - '0');
  }
  head.status = status;
  if (end != std::string_view::npos) head.reason = std::string(platform::trim_head_blanks(rest.substr(end + 1)));
  if (head.reason.empty()) head.reason = std::string(standard_reason(status));
}

// No exception may cross curl's frames: a failure (memory that ran out, the chunk handler's)
// ends the transfer and is rethrown once curl has returned.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  try {
    if (line.starts_with("HTTP/"))
      start_response(t.response.head, platform::trim_head_blanks(line));
    else
      platform::add_header_line(t.response.head, line);
  } catch (...) {
    t.failure = std::current_exception();
    return 0;
  }
  return size * count;
}

// With tolerate_bad_length curl ignores Content-Length, so this ends the body at a valid one:
// the chunk is cut there, and the transfer ends as soon as it is reached.
bool frame_chunk(Transfer& t, std::string_view& chunk) {
  if (!t.length_read) {
    t.length_read = true;
    t.declared = declared_length(t.response.head);
    if (t.declared && *t.declared > t.request.max_body_bytes) {
      t.declared_over_cap = true;
      return false;
    }
  }
  if (t.declared) chunk = chunk.substr(0, *t.declared - t.response.body.size());
  return true;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  std::string_view chunk(data, n);
  // Returning less than n makes curl end the transfer with a write error.
  try {
    if (t.request.tolerate_bad_length && !frame_chunk(t, chunk)) return 0;
    if (t.response.body.size() + chunk.size() > t.request.max_body_bytes) {
      t.over_cap = true;
      return 0;
    }
    t.response.body.append(chunk);
    if (t.request.on_chunk && !chunk.empty()) t.request.on_chunk(chunk, t.response.head);
  } catch (...) {
    t.failure = std::current_exception();
    return 0;
  }
  if (t.declared && t.response.body.size() == *t.declared) {
    // A server that keeps the connection open after the body is not waited for.
    t.complete = true;
    return 0;
  }
  return n;
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// Test builds may trust one more certificate authority, so that tests can serve HTTPS on loopback
// with a certificate made for the run. Release builds never read it.
void set_test_ca_file(CURL* curl) {
#ifdef SORVANE_TEST_BUILD
  if (const char* ca = std::getenv("SORVANE_TEST_CA_FILE"); ca != nullptr && *ca != '\0')
    curl_easy_setopt(curl, CURLOPT_CAINFO, ca);
#else
  (void)curl;
#endif
}

platform::Result<curl_slist*> header_list(const HttpRequest& request) {
  std::unique_ptr<curl_slist, SlistDeleter> list;
  auto add = [&](const std::string& line) {
    curl_slist* next = curl_slist_append(list.get(), line.c_str());
    if (next != nullptr) {
      (void)list.release();
      list.reset(next);
    }
  };
  if (auto invalid = platform::invalid_header(request)) return *invalid;
  for (const auto& h : request.headers) add(h.name + ": " + h.value);
  // A large POST would otherwise wait for "100 Continue" first.
  if (request.method == Method::post) add("Expect:");
  // Without a valid length the body ends with the connection; curl also stops reading a
  // redirect's body once the server says it will close.
  if (request.tolerate_bad_length) add("Connection: close");
  return list.release();
}

void set_options(CURL* curl, const HttpRequest& request, Transfer& transfer, curl_slist* headers, char* error_text) {
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
  // Only https, for the first request and for every redirect it is sent on to.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, request.max_redirects > 0 ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, request.max_redirects);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  set_test_ca_file(curl);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_timeout.count()));
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  // A declared length past the cap fails before the body is read; an undeclared one is cut in on_body.
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_body_bytes));
  if (request.tolerate_bad_length) curl_easy_setopt(curl, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  if (request.method == Method::post) {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  } else {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  }
}

Error transfer_error(CURLcode code, const char* error_text, const Transfer& transfer) {
  // The failures found here rather than by curl (a declared length past the cap when curl ignores
  // it, a body cut off, a stall), in the words the Windows client uses too.
  if (transfer.declared_over_cap) return platform::declared_past_cap();
  if (transfer.over_cap) return platform::body_past_cap(transfer.request.max_body_bytes);
  if (transfer.stalled) return platform::stalled_transfer(transfer.request.stall_timeout);
  std::string text = error_text[0] != '\0' ? std::string(error_text) : std::string(curl_easy_strerror(code));
  const bool bad_request = code == CURLE_UNSUPPORTED_PROTOCOL || code == CURLE_URL_MALFORMAT;
  return Error{bad_request ? ErrorKind::invalid_input : ErrorKind::io, std::move(text)};
}

// With tolerate_bad_length: a body that ended before its declared length.
std::optional<Error> missing_bytes(const Transfer& t) {
  if (!t.request.tolerate_bad_length || t.complete) return std::nullopt;
  return platform::short_body(t.length_read ? t.declared : declared_length(t.response.head), t.response.body.size());
}

}  // namespace

platform::Result<HttpResponse> send(const HttpRequest& request) {
  if (auto loaded = load_curl(); !loaded) return loaded.error();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return Error{ErrorKind::other, "could not start an HTTP transfer"};
  auto headers = header_list(request);
  if (!headers) return headers.error();
  std::unique_ptr<curl_slist, SlistDeleter> header_guard(*headers);

  Transfer transfer{request};
  char error_text[CURL_ERROR_SIZE] = {0};
  set_options(curl.get(), request, transfer, header_guard.get(), error_text);
  const CURLcode code = curl_easy_perform(curl.get());
  if (transfer.failure) std::rethrow_exception(transfer.failure);
  const bool ended_here = transfer.complete && code == CURLE_WRITE_ERROR;
  if (code != CURLE_OK && !ended_here) return transfer_error(code, error_text, transfer);

  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  if (status != transfer.response.head.status) {
    transfer.response.head.status = status;
    transfer.response.head.reason = std::string(standard_reason(status));
  }
  if (auto short_body = missing_bytes(transfer)) return *short_body;
  return std::move(transfer.response);
}

platform::Result<Url> parse_url(std::string_view text) {
  if (auto loaded = load_curl(); !loaded) return loaded.error();
  std::unique_ptr<CURLU, void (*)(CURLU*)> url(curl_url(), [](CURLU* u) { curl_url_cleanup(u); });
  if (!url) return Error{ErrorKind::other, "could not parse the URL"};
  if (auto nul = platform::nul_in_url(text)) return *nul;
  const std::string owned(text);
  if (CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, owned.c_str(), 0); rc != CURLUE_OK)
    return Error{ErrorKind::invalid_input, curl_url_strerror(rc)};
  auto part = [&](CURLUPart which) {
    char* value = nullptr;
    std::string out;
    if (curl_url_get(url.get(), which, &value, 0) == CURLUE_OK && value != nullptr) out = value;
    curl_free(value);
    return out;
  };
  return Url{part(CURLUPART_URL), part(CURLUPART_SCHEME), part(CURLUPART_HOST)};
}

}  // namespace sorvane::net
