// RFC 3339 text: the UTC form written for backup dates and the parser that reads any offset.
#include "base/rfc3339.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace sorvane {
namespace {

TEST(Rfc3339Format, WritesUtcWithTheFractionOnlyWhenThereIsOne) {
  const struct {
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
  EXPECT_EQ(format_rfc3339_utc({-62167219201, 0}), std::nullopt);
  EXPECT_EQ(format_rfc3339_utc({253402300800, 0}), std::nullopt);
  EXPECT_EQ(format_rfc3339_utc({0, 1'000'000'000}), std::nullopt);
}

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

TEST(Rfc3339, WhatIsWrittenReadsBack) {
  for (Timestamp t : {Timestamp{0, 0}, Timestamp{1714558830, 250'000'000}, Timestamp{-2208891355, 7},
                      Timestamp{253402300799, 999'999'999}}) {
    auto text = format_rfc3339_utc(t);
    ASSERT_TRUE(text);
    EXPECT_EQ(parse_rfc3339(*text), t) << *text;
  }
}

TEST(TimestampFrom2001, RoundsToNanosecondsAndKeepsFourDigitYears) {
  EXPECT_EQ(timestamp_from_2001_seconds(0), (Timestamp{978307200, 0}));
  EXPECT_EQ(timestamp_from_2001_seconds(0.5), (Timestamp{978307200, 500'000'000}));
  EXPECT_EQ(timestamp_from_2001_seconds(-0.25), (Timestamp{978307199, 750'000'000}));
  EXPECT_EQ(timestamp_from_2001_seconds(0.9999999999), (Timestamp{978307201, 0}));
  EXPECT_EQ(timestamp_from_2001_seconds(4107819967.0 - 978307200), (Timestamp{4107819967, 0}));
  EXPECT_EQ(timestamp_from_2001_seconds(-63145526400), (Timestamp{-62167219200, 0}));
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                     1e300, -1e300, -63145526400.5, 252423993600.0})
    EXPECT_EQ(timestamp_from_2001_seconds(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace sorvane
