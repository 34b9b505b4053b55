/*
 * Splits and joins path strings, and finds or creates the per-user data folder. Its location comes
 * from the environment first and the user database last; creation then runs from the top down, the
 * ordinary parent folders before the private one at the end.
 */
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "platform/os_error.h"
#include "platform/paths.h"

namespace sorvane::platform {

std::string join_path(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (out.empty() || out.back() != path_separator) out.push_back(path_separator);
  out.append(name);
  return out;
}

// Works on the text alone: "/a/b" gives "/a", "/a" gives "/", and a name without a separator gives
// an empty string.
std::string parent_path(std::string_view path) {
  const auto pos = path.rfind(path_separator);
  if (pos == std::string_view::npos) return {};
  if (pos == 0) return std::string(1, path_separator);
  return std::string(path.substr(0, pos));
}

std::string_view file_name(std::string_view path) {
  const auto pos = path.rfind(path_separator);
  return pos == std::string_view::npos ? path : path.substr(pos + 1);
}

Result<std::string> canonicalize(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return last_os_error();
  std::string out(resolved);
  free(resolved);
  return out;
}

std::optional<std::string> profile_folder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return std::string(home);
  struct passwd pw;
  struct passwd* found = nullptr;
  char buf[4096];
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found != nullptr && found->pw_dir != nullptr &&
      found->pw_dir[0] == '/')
    return std::string(found->pw_dir);
  return std::nullopt;
}

std::optional<std::string> app_local_data_folder() {
  std::string base;
  // A relative value is passed over like an unset one, so the result does not depend on the
  // current directory.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else if (auto home = profile_folder()) {
    base = join_path(join_path(*home, ".local"), "share");
  } else {
    return std::nullopt;
  }
  return join_path(base, app_identifier);
}

Result<void> ensure_private_folder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) == 0) return {};
  const int err = errno;
  struct stat st;
  // A folder that is already there counts as success and keeps the mode it has; 0700 applies only
  // to a new one. A failing stat overwrites errno, hence the copy in err.
  if (err == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
  return os_error(err);
}

Result<std::string> ensure_app_local_data_folder() {
  auto folder = app_local_data_folder();
  if (!folder) return Error{ErrorKind::not_found, "unknown path"};
  // The base folder (~/.local/share) may not exist on a fresh account: create its chain.
  const std::string base = parent_path(*folder);
  // For "/home/u/.local/share" this tries "/home", "/home/u", "/home/u/.local" and then the whole
  // base; starting at 1 skips the empty prefix before the leading slash.
  for (std::size_t pos = 1; pos <= base.size(); ++pos) {
    if (pos == base.size() || base[pos] == path_separator) {
      const std::string prefix = base.substr(0, pos);
      if (mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) return last_os_error();
    }
  }
  if (auto made = ensure_private_folder(*folder); !made) return made.error();
  return *folder;
}

}  // namespace sorvane::platform
