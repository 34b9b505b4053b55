#include "base/rfc3339.h"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace sorvane {
namespace {

using std::chrono::days;
using std::chrono::sys_days;

// 0000-01-01T00:00:00Z and 10000-01-01T00:00:00Z in Unix seconds: the range of four-digit years.
constexpr int64_t first_second = -62167219200;
constexpr int64_t end_second = 253402300800;
constexpr int64_t seconds_2001 = 978307200;
constexpr int64_t day_seconds = 86400;

int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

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

bool valid(const Civil& c) {
  const std::chrono::year_month_day ymd{std::chrono::year{c.year}, std::chrono::month{static_cast<unsigned>(c.month)},
                                        std::chrono::day{static_cast<unsigned>(c.day)}};
  return ymd.ok() && c.hour < 24 && c.minute < 60 && c.second < 60;
}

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
  return sign * (*hours * 3600 + *minutes * 60);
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
  return Timestamp{unix_seconds(*civil) - *offset, nanos};
}

std::optional<Timestamp> timestamp_from_2001_seconds(double seconds) {
  if (!std::isfinite(seconds)) return std::nullopt;
  // Checked as a double first, so the conversion below never overflows.
  const double unix_seconds = seconds + static_cast<double>(seconds_2001);
  if (unix_seconds < static_cast<double>(first_second) || unix_seconds >= static_cast<double>(end_second))
    return std::nullopt;
  const double whole = std::floor(seconds);
  int64_t secs = static_cast<int64_t>(whole) + seconds_2001;
  // seconds - whole is exact for a double, so the only rounding is the one to nanoseconds.
  int64_t nanos = std::llround((seconds - whole) * 1e9);
  if (nanos >= 1'000'000'000) {
    ++secs;
    nanos -= 1'000'000'000;
  }
  if (secs >= end_second) return std::nullopt;
  return Timestamp{secs, static_cast<uint32_t>(nanos)};
}

}  // namespace sorvane
