/*
 * Converts between date-time text, seconds with nanoseconds, and 100-ns ticks. Reading moves a
 * cursor over the text once from left to right, checks the calendar and clock fields, and only
 * then turns them into Unix seconds with the offset taken off. Writing goes the other way,
 * splitting the seconds into a day number and a time within that day. Splits round down, so a time
 * before 1970 still has a non-negative remainder. Input that cannot be converted gives nullopt,
 * and no state outlives a call.
 */
#include "base/rfc3339.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

namespace sorvane {
namespace {

using std::chrono::days;
using std::chrono::sys_days;

// 0000-01-01T00:00:00Z and 10000-01-01T00:00:00Z in Unix seconds: the range of four-digit years.
constexpr int64_t first_second = -62167219200;
constexpr int64_t end_second = 253402300800;
// 2001-01-01T00:00:00Z in Unix seconds: 11,323 days of 86,400 seconds after 1970.
constexpr int64_t seconds_2001 = 978307200;
constexpr int64_t day_seconds = 86400;

// Rounds toward minus infinity, where plain division rounds toward zero. For -1 and 86400 the
// quotient 0 becomes -1, so the last second of 1969 falls in day -1, at second 86,399 of it.
int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Reads the text front to back without copying it, so the text must outlive the cursor. A failed
// digits() or take() leaves the position where it was, which lets a caller try another character
// next.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  // Exactly `count` ASCII digits.
  std::optional<int> digits(std::size_t count) {
    if (pos_ + count > text_.size()) return std::nullopt;
    int value = 0;
    for (std::size_t k = 0; k < count; ++k) {
      const char c = text_[pos_ + k];
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    pos_ += count;
    return value;
  }
  bool take(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  bool take_either(char a, char b) { return take(a) || take(b); }
  bool at_digit() const { return pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9'; }
  bool at_end() const { return pos_ == text_.size(); }

  // One or more digits after the point; the first nine become nanoseconds, the rest are cut.
  std::optional<uint32_t> fraction() {
    if (!at_digit()) return std::nullopt;
    uint32_t nanos = 0;
    int used = 0;
    while (at_digit()) {
      if (used < 9) {
        nanos = nanos * 10 + static_cast<uint32_t>(text_[pos_] - '0');
        ++used;
      }
      ++pos_;
    }
    // Pads a short fraction to nine places: ".5" is read as 5 and multiplied by ten eight times,
    // giving 500,000,000.
    for (; used < 9; ++used) nanos *= 10;
    return nanos;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

struct Civil {
  int year, month, day, hour, minute, second;
};

// Checks only the shape of the text, fixed digit counts and separators; month 13 or hour 99 still
// passes here and is left to valid().
std::optional<Civil> read_date_time(Cursor& in) {
  Civil c{};
  auto year = in.digits(4);
  if (!year || !in.take('-')) return std::nullopt;
  auto month = in.digits(2);
  if (!month || !in.take('-')) return std::nullopt;
  auto day = in.digits(2);
  if (!day || !in.take_either('T', 't')) return std::nullopt;
  auto hour = in.digits(2);
  if (!hour || !in.take(':')) return std::nullopt;
  auto minute = in.digits(2);
  if (!minute || !in.take(':')) return std::nullopt;
  auto second = in.digits(2);
  if (!second) return std::nullopt;
  c = {*year, *month, *day, *hour, *minute, *second};
  return c;
}

// Must hold before unix_seconds() is called. ymd.ok() knows month lengths and leap years, so
// 2023-02-29 fails while 2024-02-29 passes. The fields come from unsigned digits, so only upper
// limits need a test for the time.
bool valid(const Civil& c) {
  const std::chrono::year_month_day ymd{std::chrono::year{c.year}, std::chrono::month{static_cast<unsigned>(c.month)},
                                        std::chrono::day{static_cast<unsigned>(c.day)}};
  return ymd.ok() && c.hour < 24 && c.minute < 60 && c.second < 60;
}

// Takes the fields as if they were UTC; parse_rfc3339 subtracts the offset afterwards.
int64_t unix_seconds(const Civil& c) {
  const std::chrono::year_month_day ymd{std::chrono::year{c.year}, std::chrono::month{static_cast<unsigned>(c.month)},
                                        std::chrono::day{static_cast<unsigned>(c.day)}};
  const int64_t day_number = sys_days{ymd}.time_since_epoch().count();
  return day_number * day_seconds + c.hour * 3600 + c.minute * 60 + c.second;
}

// The offset east of UTC in seconds: "Z" is 0.
std::optional<int64_t> read_offset(Cursor& in) {
  if (in.take_either('Z', 'z')) return 0;
  int sign = 0;
  if (in.take('+'))
    sign = 1;
  else if (in.take('-'))
    sign = -1;
  else
    return std::nullopt;
  auto hours = in.digits(2);
  if (!hours || *hours > 23 || !in.take(':')) return std::nullopt;
  auto minutes = in.digits(2);
  if (!minutes || *minutes > 59) return std::nullopt;
  // "+05:30" gives 19,800 and "-05:30" gives -19,800: the sign covers the minutes as well as the
  // hours.
  return sign * (*hours * 3600 + *minutes * 60);
}

// seconds × 10^7 rounded to the nearest integer, a half away from zero, computed exactly: the double
// is an integer mantissa times a power of two, so the product is a fraction with a power-of-two
// denominator. (Multiplying in floating point would round once more and can land on the wrong tick.)
std::optional<int64_t> nearest_ticks(double seconds) {
  int exponent = 0;
  const double fraction = std::frexp(std::fabs(seconds), &exponent);
  // |seconds| = mantissa × 2^(exponent - 53), the mantissa below 2^53.
  const auto mantissa = static_cast<unsigned __int128>(std::ldexp(fraction, 53));
  // The mantissa is below 2^53 and 10^7 is below 2^24, so the product stays below 2^77 and fits in
  // 128 bits.
  const unsigned __int128 scaled = mantissa * static_cast<unsigned __int128>(ticks_per_second);
  const int shift = exponent - 53;
  unsigned __int128 magnitude = 0;
  if (shift >= 0) {
    // A mantissa of 2^52 or more times 10^7 is already past 2^63.
    if (scaled != 0) return std::nullopt;
  } else if (-shift < 100) {
    // A shift of 100 or more leaves the magnitude at 0, since a product below 2^77 is then far
    // less than half a tick. The bound also keeps the shift below the width of the type.
    const int down = -shift;
    magnitude = scaled >> down;
    const unsigned __int128 rest = scaled - (magnitude << down);
    // The rest is counted in units of 1/2^down, so a half is 2^(down - 1). For 0.5 seconds the
    // mantissa is 2^52 and down is 53, giving 5,000,000 ticks and a rest of 0.
    if (rest >= (static_cast<unsigned __int128>(1) << (down - 1))) ++magnitude;
  }
  // Tested before the narrowing cast. Both signs share this limit, so the negation below cannot
  // overflow.
  if (magnitude > static_cast<unsigned __int128>(std::numeric_limits<int64_t>::max())) return std::nullopt;
  const auto count = static_cast<int64_t>(magnitude);
  return seconds < 0 ? -count : count;
}

}  // namespace

std::optional<std::string> format_rfc3339_utc(Timestamp t) {
  if (t.seconds < first_second || t.seconds >= end_second || t.nanos > 999'999'999) return std::nullopt;
  const int64_t day_number = floor_div(t.seconds, day_seconds);
  const int64_t in_day = t.seconds - day_number * day_seconds;
  const std::chrono::year_month_day ymd{sys_days{days{day_number}}};
  char text[48];
  int n =
      std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(ymd.year()),
                    static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                    static_cast<int>(in_day / 3600), static_cast<int>(in_day / 60 % 60), static_cast<int>(in_day % 60));
  std::string out(text, static_cast<std::size_t>(n));
  if (t.nanos != 0) {
    char digits[16];
    // Leading zeros carry the place value: 5 ns must become "000000005". The trimming loop ends
    // because nanos is not 0 here, so some digit is not '0'.
    std::snprintf(digits, sizeof digits, "%09u", t.nanos);
    std::string_view fraction(digits, 9);
    while (fraction.back() == '0') fraction.remove_suffix(1);
    out.append(".").append(fraction);
  }
  out.push_back('Z');
  return out;
}

std::optional<Timestamp> parse_rfc3339(std::string_view text) {
  Cursor in(text);
  auto civil = read_date_time(in);
  if (!civil || !valid(*civil)) return std::nullopt;
  uint32_t nanos = 0;
  if (in.take('.')) {
    auto fraction = in.fraction();
    if (!fraction) return std::nullopt;
    nanos = *fraction;
  }
  auto offset = read_offset(in);
  if (!offset || !in.at_end()) return std::nullopt;
  // Local time minus the offset east gives UTC: 01:00+01:00 is 00:00Z. The shift can carry a time
  // in year 0 or 9999 out of the range format_rfc3339_utc accepts.
  return Timestamp{unix_seconds(*civil) - *offset, nanos};
}

std::optional<Ticks> ticks_of(Timestamp t) {
  int64_t count = 0;
  // Nanoseconds count forward from the second even before 1970, so cutting them moves to the
  // earlier tick: -1 s with 999,999,950 ns becomes -10,000,000 + 9,999,999 = -1.
  if (__builtin_mul_overflow(t.seconds, ticks_per_second, &count) ||
      __builtin_add_overflow(count, static_cast<int64_t>(t.nanos / 100), &count))
    return std::nullopt;
  return Ticks{count};
}

// Tick -1 becomes second -1 with 9,999,999 ticks left over, that is 999,999,900 ns.
Timestamp timestamp_of(Ticks t) {
  const int64_t seconds = floor_div(t.count, ticks_per_second);
  return Timestamp{seconds, static_cast<uint32_t>((t.count - seconds * ticks_per_second) * 100)};
}

std::optional<Ticks> ticks_from_2001_seconds(double seconds) {
  // Infinity and NaN have no mantissa and exponent to split, so they must be turned away before
  // nearest_ticks.
  if (!std::isfinite(seconds)) return std::nullopt;
  auto ticks = nearest_ticks(seconds);
  int64_t count = 0;
  // Rounding comes before the move to the 1970 epoch, so the large constant is added exactly, as
  // an integer, and costs the fraction no precision.
  if (!ticks || __builtin_add_overflow(*ticks, seconds_2001 * ticks_per_second, &count)) return std::nullopt;
  return Ticks{count};
}

std::optional<std::string> format_rfc3339_utc(Ticks t) { return format_rfc3339_utc(timestamp_of(t)); }

}  // namespace sorvane
