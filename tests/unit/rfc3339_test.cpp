// RFC 3339 text: the UTC form written for backup dates and the parser that reads any offset.
#include "base/rfc3339.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace sorvane {
namespace {

// Trailing zeros of the fraction are dropped but leading ones stay: 250'000'000 ns becomes .25,
// while 1 ns needs all nine digits.
TEST(Rfc3339Format, WritesUtcWithTheFractionOnlyWhenThereIsOne) {
  const struct {
    // Seconds from 1970-01-01 UTC, negative before it, then nanoseconds counted forward from that
    // second.
    Timestamp t;
    const char* text;
  } cases[] = {
      {{0, 0}, "1970-01-01T00:00:00Z"},
      {{1714558830, 250'000'000}, "2024-05-01T10:20:30.25Z"},
      {{1714558830, 1}, "2024-05-01T10:20:30.000000001Z"},
      {{1714558830, 123'456'789}, "2024-05-01T10:20:30.123456789Z"},
      {{-2208891355, 0}, "1900-01-02T03:04:05Z"},
      {{4107819967, 0}, "2100-03-04T05:06:07Z"},
      {{951782400, 0}, "2000-02-29T00:00:00Z"},
      {{-1, 0}, "1969-12-31T23:59:59Z"},
      {{-62167219200, 0}, "0000-01-01T00:00:00Z"},
      {{253402300799, 999'999'999}, "9999-12-31T23:59:59.999999999Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_rfc3339_utc(c.t), c.text) << c.text;
  // One second before year 0000, one second after year 9999, and a nanosecond count that makes a
  // whole second: each gives nullopt rather than a five-digit year or a carry.
  EXPECT_EQ(format_rfc3339_utc({-62167219201, 0}), std::nullopt);
  EXPECT_EQ(format_rfc3339_utc({253402300800, 0}), std::nullopt);
  EXPECT_EQ(format_rfc3339_utc({0, 1'000'000'000}), std::nullopt);
}

// The offset is subtracted to reach UTC: 12:20:30+02:00 and 04:50:30-05:30 are both 10:20:30Z.
// Lowercase t and z are accepted, and thirteen fraction digits come back as nine.
TEST(Rfc3339Parse, ReadsDateTimesWithAnyOffset) {
  const struct {
    const char* text;
    Timestamp t;
  } cases[] = {
      {"2024-05-01T10:20:30Z", {1714558830, 0}},
      {"2024-05-01t10:20:30z", {1714558830, 0}},
      {"2024-05-01T12:20:30+02:00", {1714558830, 0}},
      {"2024-05-01T04:50:30-05:30", {1714558830, 0}},
      {"2024-05-01T10:20:30.25Z", {1714558830, 250'000'000}},
      {"2024-05-01T10:20:30.1234567891234Z", {1714558830, 123'456'789}},
      {"2024-02-29T00:00:00Z", {1709164800, 0}},
      {"1900-01-02T03:04:05Z", {-2208891355, 0}},
      {"0000-01-01T00:00:00Z", {-62167219200, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_rfc3339(c.text), c.t) << c.text;
}

// The whole text must match, so a missing zone, an offset without its colon or a stray space at
// either end refuses it. Days are checked against month and leap year, and second 60 is refused
// too.
TEST(Rfc3339Parse, RefusesWhatIsNoFullDateTime) {
  for (const char* text : {"",
                           "2024-05-01",
                           "2024-05-01T10:20Z",
                           "2024-05-01T10:20:30",
                           "2024-05-01 10:20:30Z",
                           "2024-5-01T10:20:30Z",
                           "2023-02-29T00:00:00Z",
                           "2024-04-31T00:00:00Z",
                           "2024-13-01T00:00:00Z",
                           "2024-00-01T00:00:00Z",
                           "2024-05-01T24:00:00Z",
                           "2024-05-01T10:60:00Z",
                           "2024-05-01T10:20:60Z",
                           "2024-05-01T10:20:30.Z",
                           "2024-05-01T10:20:30+0200",
                           "2024-05-01T10:20:30+24:00",
                           "2024-05-01T10:20:30Z ",
                           " 2024-05-01T10:20:30Z",
                           "+2024-05-01T10:20:30Z",
                           "2024-05-01T10:20:30ZZ"})
    EXPECT_EQ(parse_rfc3339(text), std::nullopt) << text;
}

// The negative case carries 7 ns to show that the fraction still counts forward before 1970.
TEST(Rfc3339, WhatIsWrittenReadsBack) {
  for (Timestamp t : {Timestamp{0, 0}, Timestamp{1714558830, 250'000'000}, Timestamp{-2208891355, 7},
                      Timestamp{253402300799, 999'999'999}}) {
    auto text = format_rfc3339_utc(t);
    ASSERT_TRUE(text);
    EXPECT_EQ(parse_rfc3339(*text), t) << *text;
  }
}

// 2001-01-01T00:00:00Z in ticks since 1970; a tick is 100 ns, so a second holds 10,000,000.
constexpr int64_t ticks_2001 = 978307200 * ticks_per_second;

// 123'456'789 ns is 1,234,567 whole ticks, which read back as 123'456'700 ns. Before 1970 the
// split must round down: tick -1 is second -1 plus 9,999,999 ticks, where division toward zero
// would give second 0 and a negative fraction.
TEST(Ticks, CutTheFractionBelow100NanosecondsAndReadBack) {
  const struct {
    Timestamp t;
    int64_t ticks;
    Timestamp back;
  } cases[] = {
      {{0, 0}, 0, {0, 0}},
      {{1714558830, 123'456'789}, 17145588301234567, {1714558830, 123'456'700}},
      {{1714558830, 99}, 17145588300000000, {1714558830, 0}},
      {{-1, 999'999'999}, -1, {-1, 999'999'900}},
      {{-62167219200, 0}, -621672192000000000, {-62167219200, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ticks_of(c.t), Ticks{c.ticks}) << c.ticks;
    EXPECT_EQ(timestamp_of(Ticks{c.ticks}), c.back) << c.ticks;
  }
  // The quotient is the last whole second whose ticks fit in int64_t; one more, 922337203686,
  // would overflow when multiplied, so nullopt is expected instead of a wrapped value. The next
  // line does the same at the negative end.
  EXPECT_EQ(ticks_of({std::numeric_limits<int64_t>::max() / ticks_per_second + 1, 0}), std::nullopt);
  EXPECT_EQ(ticks_of({std::numeric_limits<int64_t>::min() / ticks_per_second - 1, 0}), std::nullopt);
  EXPECT_EQ(format_rfc3339_utc(Ticks{17145588301234567}), "2024-05-01T10:20:30.1234567Z");
  EXPECT_EQ(format_rfc3339_utc(Ticks{17145588301000000}), "2024-05-01T10:20:30.1Z");
}

// 0.99999999999 s is 9,999,999.9999 ticks, so rounding has to carry into the next full second.
TEST(TicksFrom2001, RoundToTheNearestTickExactly) {
  const struct {
    double seconds;
    int64_t ticks;  // after 2001-01-01
  } cases[] = {
      {0, 0},
      {0.5, 5'000'000},
      {-0.25, -2'500'000},
      {0.99999999999, 10'000'000},
      // 756000000.1 is 756000000.100000023841857910... as a double.
      {756000000.1, 7'560'000'001'000'000},
      // The double nearest 5e-8 lies just below half a tick; a product in floating point would
      // round it up to exactly 0.5 first.
      {5e-8, 0},
      {-5e-8, 0},
      // 1/256 s is exactly 39,062.5 ticks: a half goes away from zero.
      {1.0 / 256, 39'063},
      {-1.0 / 256, -39'063},
      {std::numeric_limits<double>::denorm_min(), 0},
      {4107819967.0 - 978307200, (4107819967 - 978307200) * ticks_per_second},
      {-63145526400, -63145526400 * ticks_per_second},
  };
  // Inputs count from 2001 but results count from 1970, hence the added base: 0.5 s gives
  // 9,783,072,005,000,000 ticks.
  for (const auto& c : cases) EXPECT_EQ(ticks_from_2001_seconds(c.seconds), Ticks{ticks_2001 + c.ticks}) << c.seconds;
  EXPECT_EQ(format_rfc3339_utc(*ticks_from_2001_seconds(756000000.1)), "2024-12-16T00:00:00.1Z");
  // Past the four-digit years there are ticks but no text.
  ASSERT_TRUE(ticks_from_2001_seconds(3e11));
  EXPECT_EQ(format_rfc3339_utc(*ticks_from_2001_seconds(3e11)), std::nullopt);
  // 9.3e11 s would be about 9.3e18 ticks, just over the int64_t limit of about 9.22e18. The range
  // has to be checked before converting, since casting NaN or an oversized double to an integer is
  // undefined.
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                     1e300, -1e300, 9.3e11, -9.3e11, 9007199254740992.0})
    EXPECT_EQ(ticks_from_2001_seconds(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace sorvane
