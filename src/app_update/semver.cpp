/*
 * Reads version texts into SemVer values and puts them in one order. parse_semver cuts off the
 * build metadata, then the pre-release, and reads what remains as three numbers; compare walks the
 * parts from the most to the least significant. Both break dotted text up with split_dots, and the
 * comparison expects identifiers as the parser admits them, non-empty and of ASCII letters, digits
 * and hyphens.
 */
#include "app_update/semver.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace sorvane::app_update {
namespace {

using platform::Error;
using platform::ErrorKind;

bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Gives one part more than there are dots, so empty text yields a single empty part. That is why
// "1.2.3-" and "1.2.3+" are refused: valid_identifiers meets an empty identifier.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  for (;;) {
    auto dot = s.find('.');
    parts.push_back(s.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    s.remove_prefix(dot + 1);
  }
}

Error invalid(std::string_view text, const std::string& why) {
  return Error{ErrorKind::invalid_input, "invalid semantic version \"" + std::string(text) + "\": " + why};
}

// One of major, minor and patch (`part` names it); what is wrong with it, or nothing.
std::optional<std::string> parse_number(std::string_view s, std::string_view part, uint64_t& out) {
  const std::string name = "the " + std::string(part) + " version";
  if (s.empty()) return name + " is empty";
  for (char c : s)
    if (c < '0' || c > '9') return "unexpected character '" + std::string(1, c) + "' in " + name;
  if (s.size() > 1 && s[0] == '0') return name + " has a leading zero";
  out = 0;
  for (char c : s) {
    const uint64_t digit = uint64_t(c - '0');
    // Tested before multiplying, because unsigned overflow would wrap silently. At
    // 1844674407370955161 a next digit 5 still fits and gives UINT64_MAX, while 6 lowers the limit
    // to 1844674407370955160 and is refused.
    if (out > (UINT64_MAX - digit) / 10) return name + " is larger than " + std::to_string(UINT64_MAX);
    out = out * 10 + digit;
  }
  return std::nullopt;
}

// Empty text means "none"; otherwise every identifier must be non-empty and of the allowed
// characters, and a numeric pre-release identifier has no leading zero.
bool valid_identifiers(std::string_view s, bool numeric_without_leading_zero) {
  for (auto id : split_dots(s)) {
    if (id.empty() || !std::all_of(id.begin(), id.end(), is_identifier_char)) return false;
    if (numeric_without_leading_zero && is_digits(id) && id.size() > 1 && id[0] == '0') return false;
  }
  return true;
}

std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
  const bool an = is_digits(a), bn = is_digits(b);
  if (an && bn) {
    // Digits are compared as text, since an identifier has no length limit and could overflow an
    // integer. Without leading zeros the longer number is the larger, so "10" beats "9"; equal
    // lengths compare digit by digit.
    auto strip = [](std::string_view s) {
      while (s.size() > 1 && s[0] == '0') s.remove_prefix(1);
      return s;
    };
    auto sa = strip(a), sb = strip(b);
    if (auto c = sa.size() <=> sb.size(); c != 0) return c;
    if (auto c = sa.compare(sb) <=> 0; c != 0) return c;
    // Same value but different zeros, as in "01" and "1": the longer text ranks higher, so only
    // identical texts are equal. The parser lets such zeros through only in build metadata.
    return a.size() <=> b.size();
  }
  // A numeric identifier ranks below one with a letter or hyphen: "1" < "rc".
  if (an != bn) return an ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

std::strong_ordering compare_identifiers(std::string_view a, std::string_view b) {
  auto pa = split_dots(a), pb = split_dots(b);
  for (std::size_t i = 0; i < pa.size() && i < pb.size(); ++i)
    if (auto c = compare_identifier(pa[i], pb[i]); c != 0) return c;
  // When the shared identifiers are equal, the longer list ranks higher: "rc" < "rc.1".
  return pa.size() <=> pb.size();
}

}  // namespace

std::string SemVer::text() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre_release.empty()) out += "-" + pre_release;
  if (!build_metadata.empty()) out += "+" + build_metadata;
  return out;
}

platform::Result<SemVer> parse_semver(std::string_view text) {
  std::string_view rest = text;
  SemVer v;
  // The "+" is cut first because build metadata may contain "-": in "1.0.0+a-b", looking for "-"
  // first would find a false pre-release.
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    v.build_metadata = std::string(rest.substr(plus + 1));
    rest = rest.substr(0, plus);
    if (!valid_identifiers(v.build_metadata, false)) return invalid(text, "bad build metadata");
  }
  if (auto dash = rest.find('-'); dash != std::string_view::npos) {
    v.pre_release = std::string(rest.substr(dash + 1));
    rest = rest.substr(0, dash);
    if (!valid_identifiers(v.pre_release, true)) return invalid(text, "bad pre-release");
  }
  auto core = split_dots(rest);
  if (core.size() != 3) return invalid(text, "expected major.minor.patch");
  const char* names[] = {"major", "minor", "patch"};
  uint64_t* numbers[] = {&v.major, &v.minor, &v.patch};
  for (std::size_t k = 0; k < 3; ++k)
    if (auto wrong = parse_number(core[k], names[k], *numbers[k])) return invalid(text, *wrong);
  return v;
}

std::strong_ordering compare(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // Without this case an empty pre-release would compare as the lowest identifier and put 1.0.0
  // below 1.0.0-rc.1.
  if (a.pre_release.empty() != b.pre_release.empty())
    return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  if (!a.pre_release.empty())
    if (auto c = compare_identifiers(a.pre_release, b.pre_release); c != 0) return c;
  if (a.build_metadata.empty() != b.build_metadata.empty())
    return a.build_metadata.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
  if (a.build_metadata.empty()) return std::strong_ordering::equal;
  return compare_identifiers(a.build_metadata, b.build_metadata);
}

}  // namespace sorvane::app_update
