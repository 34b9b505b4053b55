#include "base/ascii.h"

#include <cstdint>
#include <cstring>

namespace sorvane {

namespace {
constexpr uint64_t ones = 0x0101010101010101u;
constexpr uint64_t high = 0x8080808080808080u;
}  // namespace

// Eight bytes at a time and without an early exit; almost every path is ASCII.
bool is_ascii(std::string_view text) {
  uint64_t any = 0;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t v;
    std::memcpy(&v, text.data() + i, 8);
    any |= v;
  }
  for (; i < text.size(); ++i) any |= static_cast<unsigned char>(text[i]);
  return (any & high) == 0;
}

// Eight bytes at a time (SWAR): a byte is an upper-case letter when it is ASCII, at least 'A' and not
// above 'Z'; adding 0x20 to exactly those bytes is or-ing in bit 5. Every path of a search goes
// through here, and a byte loop costs several times as much.
bool ascii_lower(std::string_view text, std::string& out) {
  out.resize(text.size());
  const char* src = text.data();
  char* dst = out.data();
  const std::size_t n = text.size();
  uint64_t any = 0;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t v;
    std::memcpy(&v, src + i, 8);
    any |= v;
    const uint64_t low7 = v & ~high;
    const uint64_t above_z = low7 + (0x7f - 'Z') * ones;
    const uint64_t from_a = low7 + (0x80 - 'A') * ones;
    const uint64_t upper = (from_a ^ above_z) & ~v & high;
    v |= upper >> 2;
    std::memcpy(dst + i, &v, 8);
  }
  for (; i < n; ++i) {
    const auto c = static_cast<unsigned char>(src[i]);
    any |= c;
    dst[i] = lower_ascii(static_cast<char>(c));
  }
  return (any & high) == 0;
}

std::string lower_ascii(std::string_view text) {
  std::string out;
  (void)ascii_lower(text, out);
  return out;
}

bool equals_ascii_case_insensitive(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower_ascii(x) == lower_ascii(y); });
}

}  // namespace sorvane
