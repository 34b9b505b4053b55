#pragma once
// Internal to the POSIX layer: removing what a killed writer left. A live writer holds an
// exclusive lock on its file, so a file nobody holds locked is left over.
#include <sys/stat.h>

#include <functional>
#include <string>
#include <string_view>

namespace sorvane::platform::posix {

// Removes each entry of `folder` whose name `ours` takes when it is a plain file (links are never
// followed) that `accept` takes, no process holds its lock, and the name still leads to the file
// that was checked. The others stay; a folder that cannot be listed and errors of single entries
// are passed over.
void remove_unlocked_files(const std::string& folder, const std::function<bool(std::string_view name)>& ours,
                           const std::function<bool(const struct stat&)>& accept);

}  // namespace sorvane::platform::posix
