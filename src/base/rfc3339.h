#pragma once
// RFC 3339 date-time text: writing a point in time in UTC and reading such text back; points in
// time at the 100-ns resolution of the platform's file times.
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

// A point in time counted in 100-ns ticks since 1970-01-01 UTC, the resolution of the platform's
// file times (about 29,000 years either way).
struct Ticks {
  int64_t count = 0;

  friend auto operator<=>(const Ticks&, const Ticks&) = default;
};

inline constexpr int64_t ticks_per_second = 10'000'000;

// The tick that holds `t`: a fraction below 100 ns is cut. nullopt beyond what ticks count. Pure.
std::optional<Ticks> ticks_of(Timestamp t);

// The first nanosecond of the tick. Pure.
Timestamp timestamp_of(Ticks t);

// A point in time given as seconds (with a fraction) since 2001-01-01 UTC, rounded to the nearest
// tick (a half away from zero). nullopt when it is not finite or beyond what ticks count. Pure.
std::optional<Ticks> ticks_from_2001_seconds(double seconds);

// format_rfc3339_utc of the tick's time: seven digits of fraction at most. Pure.
std::optional<std::string> format_rfc3339_utc(Ticks t);

}  // namespace sorvane
