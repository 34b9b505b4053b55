/*
 * Starts a helper program without a shell and polls for its exit until a deadline. run_program
 * spawns the child on null streams, then either has exit_status decode its wait status or, once
 * time is up, hands the pid to the background reaper. xdg_open builds on it and turns a nonzero
 * exit status into an error.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "platform/os_error.h"
#include "platform/posix/reaper.h"
#include "platform/posix/spawn_actions.h"
#include "platform/posix/xdg_open.h"
#include "platform/spawn.h"

extern char** environ;

namespace sorvane::platform {
namespace {

Result<int> exit_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return Error{ErrorKind::other, "the program ended by signal " + std::to_string(WTERMSIG(status))};
}

}  // namespace

Result<int> run_program(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
  if (argv.empty()) return Error{ErrorKind::invalid_input, "no program named"};
  std::vector<char*> args = posix::argument_vector(argv);
  const posix::NullStreams streams;
  pid_t pid = -1;
  if (const int err = posix_spawnp(&pid, args[0], streams.get(), nullptr, args.data(), environ); err != 0)
    return os_error(err);

  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The pause doubles from 1 ms up to a cap (1, 2, 4, 8, 16, 32, 50), so quick exits are noticed
  // early and long waits cost few wakeups.
  for (auto pause = std::chrono::milliseconds(1);; pause = std::min(pause * 2, std::chrono::milliseconds(50))) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return exit_status(status);
    if (done < 0 && errno != EINTR) return last_os_error();
    // Tested after waitpid, so even a zero timeout polls once.
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(pause);
  }
  // Openers may stay until the window they opened closes; leaving one running is success.
  detail::reap_in_background(pid);
  return 0;
}

Result<void> posix::xdg_open(const std::string& target, std::chrono::milliseconds timeout) {
  auto status = run_program({"xdg-open", target}, timeout);
  if (!status) return status.error();
  if (*status != 0) return Error{ErrorKind::other, "xdg-open ended with status " + std::to_string(*status)};
  return {};
}

}  // namespace sorvane::platform
