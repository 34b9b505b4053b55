#pragma once
// Case-folding of path and search texts shared by the category rules and the search of the scan.
#include <string>
#include <string_view>

namespace sorvane::scan {

// True when every byte of `text` is below 0x80. Pure.
bool is_ascii(std::string_view text);

// `text` with the full Unicode lower-case mapping of the root locale (final sigma, the Kelvin
// sign to 'k', ...), written into `out`; ASCII text is lower-cased without ICU. Ill-formed UTF-8
// passes through as ICU leaves it; should ICU fail, `out` is the text unchanged. Pure.
void unicode_lower(std::string_view text, std::string& out);
std::string unicode_lower(std::string_view text);

// `text` with its ASCII letters lower-cased and every other byte kept, written into `out`; true
// when every byte was ASCII, so that `out` is also the full mapping of the text. Pure.
bool ascii_lower(std::string_view text, std::string& out);

}  // namespace sorvane::scan
