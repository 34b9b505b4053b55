#include "scan/text.h"

#include "base/ascii.h"
#include "platform/case_map.h"

namespace sorvane::scan {

void unicode_lower(std::string_view text, std::string& out) {
  if (ascii_lower(text, out)) return;
  platform::unicode_lower_full(text, out);
}

std::string unicode_lower(std::string_view text) {
  std::string out;
  unicode_lower(text, out);
  return out;
}

}  // namespace sorvane::scan
