#pragma once
// The error-tracking service's address (DSN) and the request details derived from it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sorvane::crash_reporting {

inline constexpr const char* invalid_dsn_text = "invalid value for DSN";

struct Dsn {
  std::string scheme;      // "https" or "http"
  std::string public_key;  // the user part before "@"
  std::string host;
  std::optional<uint16_t> port;  // only when the address names one
  std::string path;              // from the first "/" after the host up to the project id: "/" at least
  std::string project_id;        // decimal digits
};

// Parses scheme://key@host[:port]/[path/]project. nullopt for anything else (no secret key part,
// no query or fragment, a numeric project id). Pure.
std::optional<Dsn> parse_dsn(std::string_view text);

// The service's envelope endpoint: scheme://host[:port]<path>api/<project>/envelope/; the port
// only when it is not the scheme's default.
std::string envelope_url(const Dsn& dsn);

// "Sentry sentry_key=…, sentry_version=7, sentry_timestamp=…" for a request sent at `unix_seconds`.
std::string auth_header(const Dsn& dsn, double unix_seconds);

// Seconds since 1970-01-01 UTC of the system clock, with their fraction.
double unix_time_now();

}  // namespace sorvane::crash_reporting
