#pragma once
// Internal to the POSIX layer: removing what a killed writer left. A live writer holds an
// exclusive lock on its file, so a file nobody holds locked is left over.
#include <sys/stat.h>

#include <functional>

namespace sorvane::platform::posix {

// Removes the entry `name` of the folder open as `dir_fd` when it is a plain file (links are
// never followed) that `accept` takes, no process holds its lock, and the name still leads to the
// file that was checked. False when it stays.
bool remove_if_unlocked(int dir_fd, const char* name, const std::function<bool(const struct stat&)>& accept);

}  // namespace sorvane::platform::posix
