#pragma once
// ASCII case: only the letters A to Z change; every other byte, UTF-8 included, is kept.
#include <algorithm>
#include <string>
#include <string_view>

namespace sorvane {

constexpr char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// `text` with its ASCII letters lower-cased. Pure.
std::string lower_ascii(std::string_view text);

// True when `a` and `b` are equal once their ASCII letters are lower-cased. Pure.
bool equals_ascii_case_insensitive(std::string_view a, std::string_view b);

// True when every byte of `text` is below 0x80. Pure.
bool is_ascii(std::string_view text);

// `text` with its ASCII letters lower-cased and every other byte kept, written into `out`; true
// when every byte was ASCII, so that `out` is also the full mapping of the text. Pure.
bool ascii_lower(std::string_view text, std::string& out);

}  // namespace sorvane
