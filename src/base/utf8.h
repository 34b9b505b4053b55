#pragma once
// UTF-8 checks for path text: a path that is not valid UTF-8 is not valid Unicode text.
#include <string>
#include <string_view>

namespace sorvane {

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or code points past
// U+10FFFF). Pure.
bool is_valid_utf8(std::string_view text);

// `text` with every ill-formed sequence replaced by U+FFFD (one per maximal bad subpart), the
// display form of a path. Pure.
std::string lossy_utf8(std::string_view text);

// Appends the UTF-8 form of `cp` (below U+110000) to `out`; a surrogate is written in its
// three-byte form, which callers that carry unpaired surrogates rely on. Pure.
void append_utf8(std::string& out, char32_t cp);

// The code point of valid UTF-8 `text` that begins at byte `i`; `i` moves past it. Pure.
char32_t next_code_point(std::string_view text, std::size_t& i);

// True for the code points of the Unicode White_Space property. Pure.
bool is_unicode_white_space(char32_t c);

// Valid UTF-8 `text` without its leading and trailing White_Space; what lies between stays. Pure.
std::string_view trim_unicode_white_space(std::string_view text);

}  // namespace sorvane
