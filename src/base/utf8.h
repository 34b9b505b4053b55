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

}  // namespace sorvane
