/*
 * Turns a bitmask of drive letters into root paths, asking the caller's callback for each present
 * drive's type and keeping the fixed ones.
 */
#include "platform/drives.h"

namespace sorvane::platform {

std::vector<std::string> fixed_drive_roots(uint32_t mask, const std::function<DriveType(const std::string&)>& type_of) {
  std::vector<std::string> roots;
  for (int letter = 0; letter < 26; ++letter) {
    if ((mask & (uint32_t{1} << letter)) == 0) continue;
    std::string root{static_cast<char>('A' + letter), ':', '\\'};
    if (type_of(root) == DriveType::fixed) roots.push_back(std::move(root));
  }
  return roots;
}

}  // namespace sorvane::platform
