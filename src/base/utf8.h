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

}  // namespace sorvane
