#pragma once
// What this process holds open, read from /proc/self/fd. Header-only; Linux only.
#include <filesystem>
#include <string>
#include <system_error>

namespace sorvane::testing {

// True once this process holds a file of `folder` open, named or not (an unnamed temporary file
// shows as "folder/#inode (deleted)").
inline bool file_open_in(const std::string& folder) {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    const auto target = std::filesystem::read_symlink(e.path(), ec);
    if (!ec && target.string().starts_with(folder + "/")) return true;
  }
  return false;
}

}  // namespace sorvane::testing
