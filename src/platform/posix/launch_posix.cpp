#include <spawn.h>

#include "platform/launch.h"
#include "platform/os_error.h"
#include "platform/posix/reaper.h"
#include "platform/posix/spawn_actions.h"
#include "platform/posix/xdg_open.h"

extern char** environ;

namespace sorvane::platform {

Result<void> start_detached(const std::string& path, const std::vector<std::string>& args) {
  std::vector<std::string> all{path};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv = posix::argument_vector(all);
  const posix::NullStreams streams;
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Its own session: the program keeps running when this process and its terminal go away.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid = -1;
  const int err = posix_spawn(&pid, path.c_str(), streams.get(), &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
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
