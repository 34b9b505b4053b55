/*
 * Tries the ASCII pass first and hands only text it refuses to ICU; the second overload wraps the
 * first around a fresh string.
 */
#include "scan/text.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/stringpiece.h>

#include "base/ascii.h"

namespace sorvane::scan {

void unicode_lower(std::string_view text, std::string& out) {
  if (ascii_lower(text, out)) return;
  // The sink appends, so out must start empty.
  out.clear();
  // ICU takes a 32-bit length, so longer text is kept unchanged.
  if (text.size() > static_cast<std::size_t>(INT32_MAX)) {
    out.assign(text);
    return;
  }
  out.reserve(text.size() + text.size() / 2);
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink, nullptr,
                            status);
  if (U_FAILURE(status)) out.assign(text);
}

std::string unicode_lower(std::string_view text) {
  std::string out;
  unicode_lower(text, out);
  return out;
}

}  // namespace sorvane::scan
