#pragma once
// ASCII case: only the letters A to Z change; every other byte, UTF-8 included, is kept.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace sorvane {

constexpr char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// The eight bytes of `v` with their upper-case ASCII letters lower-cased (SWAR): a byte is an
// upper-case letter when it is ASCII, at least 'A' and not above 'Z'; adding 0x20 to exactly those
// bytes is or-ing in bit 5.
constexpr uint64_t lower_ascii_word(uint64_t v) {
  constexpr uint64_t ones = 0x0101010101010101u;
  constexpr uint64_t high = 0x8080808080808080u;
  const uint64_t low7 = v & ~high;
  const uint64_t above_z = low7 + (0x7f - 'Z') * ones;
  const uint64_t from_a = low7 + (0x80 - 'A') * ones;
  const uint64_t upper = (from_a ^ above_z) & ~v & high;
  return v | upper >> 2;
}

// `text` with its ASCII letters lower-cased. Pure.
std::string lower_ascii(std::string_view text);

// True when `a` and `b` are equal once their ASCII letters are lower-cased. Pure.
bool equals_ascii_case_insensitive(std::string_view a, std::string_view b);

// True when every byte of `text` is below 0x80. Pure.
bool is_ascii(std::string_view text);

// True when `text` holds a byte below 0x20 or above 0x7f, `a`, `b`, or 0x7f itself when
// `reject_del`: what keeps a text from going as it stands into a JSON string (`a` and `b` the
// quote and the backslash) or a line read back without a parser. Pure.
bool has_special_byte(std::string_view text, char a, char b, bool reject_del);

// `text` with its ASCII letters lower-cased and every other byte kept, written into `out`; true
// when every byte was ASCII, so that `out` is also the full mapping of the text. Pure.
bool ascii_lower(std::string_view text, std::string& out);

// ascii_lower of `text` appended to `out` when every byte of `text` is ASCII (true); otherwise
// `out` is left as it was (false). Pure.
bool ascii_lower_append(std::string_view text, std::string& out);

// True when `text` with its ASCII letters lower-cased holds `needle`, which must hold no
// upper-case ASCII letter; no copy is made. Pure.
bool contains_lowered(std::string_view text, std::string_view needle);

// The position of the first occurrence of `needle` in `text`, byte for byte (0 for an empty
// needle, npos when there is none): contains_lowered's search for a text that is lowered already.
// Pure.
std::size_t find_bytes(std::string_view text, std::string_view needle);

}  // namespace sorvane
