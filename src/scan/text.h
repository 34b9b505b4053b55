#pragma once
// Case-folding of path and search texts shared by the category rules and the search of the scan.
#include <string>
#include <string_view>

#include "base/ascii.h"

namespace sorvane::scan {

// `text` with the full Unicode lower-case mapping of the root locale (final sigma, the Kelvin
// sign to 'k', ...), written into `out`; ASCII text is lower-cased without ICU. Ill-formed UTF-8
// passes through as ICU leaves it; should ICU fail, `out` is the text unchanged. Pure.
void unicode_lower(std::string_view text, std::string& out);
std::string unicode_lower(std::string_view text);

}  // namespace sorvane::scan
