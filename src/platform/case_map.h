#pragma once
// Unicode lower-casing from the system's text library.
#include <string>
#include <string_view>

namespace sorvane::platform {

// `text` with the full Unicode lower-case mapping of the root locale (final sigma, U+0130 to
// "i" and a combining dot, the Kelvin sign to 'k'), written into `out`. Ill-formed UTF-8 passes
// through unchanged; should the library fail, `out` is the text unchanged. Pure; any thread.
void unicode_lower_full(std::string_view text, std::string& out);

}  // namespace sorvane::platform
