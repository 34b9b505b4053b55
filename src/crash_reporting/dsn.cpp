/*
 * Parses a service address into its parts and builds the request URL and authentication header
 * from them. parse_dsn cuts the text at "://", "@", the first "/" and the last "/", and gives a
 * result only if each part passes its check. envelope_url relies on the form this leaves, above
 * all on a path that begins and ends with "/".
 */
#include "crash_reporting/dsn.h"

#include <charconv>
#include <chrono>

namespace sorvane::crash_reporting {
namespace {

bool all_digits(std::string_view text) {
  // Without this, an empty port or project id would count as a number.
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

uint16_t default_port(std::string_view scheme) { return scheme == "https" ? 443 : 80; }

// Splits "host[:port]"; a port must be 1-65535 in decimal.
bool parse_authority(std::string_view authority, Dsn& dsn) {
  const auto colon = authority.rfind(':');
  if (colon == std::string_view::npos) {
    dsn.host = std::string(authority);
    return !dsn.host.empty();
  }
  const std::string_view port = authority.substr(colon + 1);
  unsigned value = 0;
  // Five digits at most keep the value within 99999, so from_chars cannot overflow and its result
  // needs no check.
  if (!all_digits(port) || port.size() > 5) return false;
  std::from_chars(port.data(), port.data() + port.size(), value);
  if (value == 0 || value > 65535) return false;
  dsn.host = std::string(authority.substr(0, colon));
  // A default port is dropped: 443 leaves the port unset for https but is kept for http. The
  // scheme must therefore be set before this call.
  if (value != default_port(dsn.scheme)) dsn.port = static_cast<uint16_t>(value);
  return !dsn.host.empty();
}

}  // namespace

// For "key@host:8443/a/42" after the scheme, the key is "key", the authority "host:8443", the path
// "/a/" and the project "42".
std::optional<Dsn> parse_dsn(std::string_view text) {
  Dsn dsn;
  const auto scheme_end = text.find("://");
  if (scheme_end == std::string_view::npos) return std::nullopt;
  dsn.scheme = std::string(text.substr(0, scheme_end));
  if (dsn.scheme != "https" && dsn.scheme != "http") return std::nullopt;
  std::string_view rest = text.substr(scheme_end + 3);
  if (rest.find_first_of("?# ") != std::string_view::npos) return std::nullopt;
  const auto at = rest.find('@');
  const auto slash = rest.find('/');
  // An "@" after the first slash belongs to the path, so the address has no key.
  if (at == std::string_view::npos || slash == std::string_view::npos || at > slash) return std::nullopt;
  dsn.public_key = std::string(rest.substr(0, at));
  // A colon here would separate a secret part from the key.
  if (dsn.public_key.empty() || dsn.public_key.find(':') != std::string::npos) return std::nullopt;
  if (!parse_authority(rest.substr(at + 1, slash - at - 1), dsn)) return std::nullopt;
  const std::string_view path = rest.substr(slash);
  const auto last = path.rfind('/');
  // Keeps the closing slash, since envelope_url appends "api/" directly; for "/42" the path is
  // "/".
  dsn.path = std::string(path.substr(0, last + 1));
  dsn.project_id = std::string(path.substr(last + 1));
  if (!all_digits(dsn.project_id)) return std::nullopt;
  return dsn;
}

std::string envelope_url(const Dsn& dsn) {
  std::string url = dsn.scheme + "://" + dsn.host;
  // Appended piece by piece: g++ 12 at -O3 warns falsely (-Wrestrict) on ":" + std::string&&.
  if (dsn.port) {
    url += ':';
    url += std::to_string(*dsn.port);
  }
  return url + dsn.path + "api/" + dsn.project_id + "/envelope/";
}

std::string auth_header(const Dsn& dsn, double unix_seconds) {
  // Room for any double in its shortest form. to_chars writes no terminating null, so the string
  // is built from the end pointer.
  char number[64];
  // The shortest text that reads back as the same double.
  const auto end = std::to_chars(number, number + sizeof number, unix_seconds).ptr;
  return "Sentry sentry_key=" + dsn.public_key + ", sentry_version=7, sentry_timestamp=" + std::string(number, end);
}

double unix_time_now() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  // duration<double> counts in seconds and keeps the fraction: 1500 ms become 1.5.
  return std::chrono::duration<double>(now).count();
}

}  // namespace sorvane::crash_reporting
