#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/stringpiece.h>

#include <cstdint>

#include "platform/case_map.h"

namespace sorvane::platform {

void unicode_lower_full(std::string_view text, std::string& out) {
  out.clear();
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

}  // namespace sorvane::platform
