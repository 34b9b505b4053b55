#pragma once
// RFC 3339 date-time text: writing a point in time in UTC and reading such text back.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sorvane {

// A point in time: whole seconds since 1970-01-01 UTC and the nanoseconds past them.
struct Timestamp {
  int64_t seconds = 0;
  uint32_t nanos = 0;  // 0 ..= 999,999,999

  friend auto operator<=>(const Timestamp&, const Timestamp&) = default;
};

// "YYYY-MM-DDTHH:MM:SS[.fraction]Z", the fraction only when there is one, without trailing zeros.
// nullopt for a time outside the years 0 to 9999, which have no four-digit form. Pure.
std::optional<std::string> format_rfc3339_utc(Timestamp t);

// A full RFC 3339 date-time: date, "T", time with an optional fraction (cut to nanoseconds), then
// "Z" or a "+HH:MM"/"-HH:MM" offset, which is applied. nullopt for anything else, an impossible
// calendar date or a leap second included. Pure.
std::optional<Timestamp> parse_rfc3339(std::string_view text);

// A point in time given as seconds (with a fraction) since 2001-01-01 UTC, rounded to the nearest
// nanosecond. nullopt when it is not finite or lies outside the years 0 to 9999. Pure.
std::optional<Timestamp> timestamp_from_2001_seconds(double seconds);

}  // namespace sorvane
