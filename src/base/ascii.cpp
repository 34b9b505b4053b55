#include "base/ascii.h"

#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace sorvane {

namespace {
constexpr uint64_t high = 0x8080808080808080u;

inline uint64_t load_word(const char* at) {
  uint64_t v;
  std::memcpy(&v, at, 8);
  return v;
}

bool equals_lowered(const char* text, std::string_view needle) {
  for (std::size_t i = 0; i < needle.size(); ++i)
    if (lower_ascii(text[i]) != needle[i]) return false;
  return true;
}

#ifdef __SSE2__
// The sixteen bytes at `at` with their ASCII letters lower-cased: a byte is upper-case when it is
// less than 26 above 'A', which a signed compare tells once 'A' is moved to the bottom of the range.
inline __m128i lower_block(const char* at) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  const __m128i from_a = _mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(0x80 - 'A')));
  const __m128i upper = _mm_cmplt_epi8(from_a, _mm_set1_epi8(static_cast<char>(0x80 + 26)));
  return _mm_or_si128(v, _mm_and_si128(upper, _mm_set1_epi8(0x20)));
}
#endif

}  // namespace

// Eight bytes at a time and without an early exit; almost every path is ASCII. A text of eight
// bytes or more ends with its last eight read as one word, some of them a second time.
bool is_ascii(std::string_view text) {
  uint64_t any = 0;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) any |= load_word(text.data() + i);
  if (i < text.size() && text.size() >= 8) return ((any | load_word(text.data() + text.size() - 8)) & high) == 0;
  for (; i < text.size(); ++i) any |= static_cast<unsigned char>(text[i]);
  return (any & high) == 0;
}

namespace {

constexpr uint64_t ones = 0x0101010101010101u;

// Non-zero when a byte of `v` is below 0x20 or above 0x7f, or equals the byte that `del`, `a` or
// `b` repeats. The classic zero-byte and less-than word tests are exact for "is there any", which
// is all that is asked.
constexpr uint64_t has_zero(uint64_t v) { return (v - ones) & ~v & high; }
constexpr uint64_t special_word(uint64_t v, uint64_t del, uint64_t a, uint64_t b) {
  return (v & high) | ((v - 0x20 * ones) & ~v & high) | has_zero(v ^ del) | has_zero(v ^ a) | has_zero(v ^ b);
}

}  // namespace

// Eight bytes at a time; a text of eight bytes or more ends with its last eight read as one word,
// some of them a second time. Every path written into a JSON text or a cache line comes here.
bool has_special_byte(std::string_view text, char a, char b, bool reject_del) {
  const uint64_t del = reject_del ? 0x7f * ones : 0;  // 0 never matches: control bytes are caught anyway
  const uint64_t wa = ones * static_cast<unsigned char>(a);
  const uint64_t wb = ones * static_cast<unsigned char>(b);
  const std::size_t n = text.size();
  if (n >= 8) {
    uint64_t special = special_word(load_word(text.data() + n - 8), del, wa, wb);
    for (std::size_t i = 0; i + 8 < n; i += 8) special |= special_word(load_word(text.data() + i), del, wa, wb);
    return special != 0;
  }
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c >= 0x80 || ch == a || ch == b || (reject_del && c == 0x7f)) return true;
  }
  return false;
}

namespace {

// The `n` bytes at `src` with their ASCII letters lower-cased, written to `dst`; true when every
// byte was ASCII. Eight bytes at a time; every path of a search goes through here, and a byte
// loop costs several times as much.
bool lower_into(const char* src, std::size_t n, char* dst) {
  uint64_t any = 0;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const uint64_t v = load_word(src + i);
    any |= v;
    const uint64_t lowered = lower_ascii_word(v);
    std::memcpy(dst + i, &lowered, 8);
  }
  for (; i < n; ++i) {
    const auto c = static_cast<unsigned char>(src[i]);
    any |= c;
    dst[i] = lower_ascii(static_cast<char>(c));
  }
  return (any & high) == 0;
}

}  // namespace

bool ascii_lower(std::string_view text, std::string& out) {
  out.resize(text.size());
  return lower_into(text.data(), text.size(), out.data());
}

bool ascii_lower_append(std::string_view text, std::string& out) {
  const std::size_t at = out.size();
  out.resize(at + text.size());
  if (lower_into(text.data(), text.size(), out.data() + at)) return true;
  out.resize(at);
  return false;
}

namespace {

// Sixteen candidate starts at a time: a start is tested in full only when the needle's first and
// last bytes both stand at the right distance, so the text is read about once, in place, and a
// common letter of the needle costs no test of its own. With `fold` the text's ASCII letters are
// lower-cased as they are read.
template <bool fold>
std::size_t first_start(std::string_view text, std::string_view needle) {
  const std::size_t n = needle.size();
  if (n == 0) return 0;
  if (text.size() < n) return std::string_view::npos;
  auto equals_at = [&](const char* at) {
    if constexpr (fold) return equals_lowered(at, needle);
    return std::memcmp(at, needle.data(), n) == 0;
  };
  const std::size_t starts = text.size() - n + 1;
  const char* s = text.data();
  std::size_t p = 0;
#ifdef __SSE2__
  auto block = [](const char* at) {
    if constexpr (fold) return lower_block(at);
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  };
  const __m128i first = _mm_set1_epi8(needle.front());
  const __m128i last = _mm_set1_epi8(needle.back());
  for (; p + 16 <= starts; p += 16) {
    const __m128i both = _mm_and_si128(_mm_cmpeq_epi8(block(s + p), first), _mm_cmpeq_epi8(block(s + p + n - 1), last));
    for (auto hits = static_cast<unsigned>(_mm_movemask_epi8(both)); hits != 0; hits &= hits - 1) {
      const std::size_t at = p + static_cast<std::size_t>(__builtin_ctz(hits));
      if (equals_at(s + at)) return at;
    }
  }
#endif
  for (; p < starts; ++p)
    if (equals_at(s + p)) return p;
  return std::string_view::npos;
}

}  // namespace

bool contains_lowered(std::string_view text, std::string_view needle) {
  return first_start<true>(text, needle) != std::string_view::npos;
}

std::size_t find_bytes(std::string_view text, std::string_view needle) { return first_start<false>(text, needle); }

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
