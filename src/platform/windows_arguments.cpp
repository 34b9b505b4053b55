#include "platform/launch.h"

namespace sorvane::platform {

// The rules of the C runtime's parser: backslashes are literal unless they come before a
// quotation mark, where each of them and the mark itself need a backslash of their own; a run of
// backslashes before the closing quotation mark is doubled for the same reason.
std::string quote_windows_argument(std::string_view arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) return std::string(arg);
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, '\\');
  out.push_back('"');
  return out;
}

}  // namespace sorvane::platform
