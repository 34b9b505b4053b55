#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include "platform/launch.h"
#include "platform/os_error.h"
#include "platform/posix/reaper.h"
#include "platform/posix/xdg_open.h"

extern char** environ;

namespace sorvane::platform {

Result<void> start_detached(const std::string& path, const std::vector<std::string>& args) {
  std::vector<char*> argv{const_cast<char*>(path.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Its own session: the program keeps running when this process and its terminal go away.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid = -1;
  const int err = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) return os_error(err);
  // Reaped in the background should this process live on after the start.
  detail::reap_in_background(pid);
  return {};
}

Result<void> shell_open(const std::string&, const std::string&) {
  return Error{ErrorKind::other, "this system has no Windows shell"};
}

// The link goes to the desktop's handler as its one argument; no shell reads it. The handler
// normally hands the link on and exits at once.
Result<void> open_link(const std::string& link) { return posix::xdg_open(link, std::chrono::seconds(30)); }

InstallerStart installer_start() { return InstallerStart::executable; }

}  // namespace sorvane::platform
