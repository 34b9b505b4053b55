// A small program that starts crash reporting like the application does, then crashes on
// request. Test-only: the crash capture tests run it.
//   crash_target segv      crashes with a null write three calls deep
//   crash_target overflow  overflows the main thread's stack
//   crash_target abort     aborts
//   crash_target segv-in-thread  crashes in a second thread while the main one waits
//   crash_target segv-without-child  ends the reporter child first, then crashes
//   crash_target children  prints "handle=<0|1> children=<n>" and exits
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "crash_reporting/init.h"

namespace {

volatile int* volatile null_target = nullptr;

[[gnu::noinline]] void crash_here(int depth) {
  if (depth == 0) {
    *null_target = 1;
    return;
  }
  crash_here(depth - 1);
  asm volatile("" ::: "memory");  // keeps the call from becoming a jump
}

[[gnu::noinline]] int overflow(int depth) {
  volatile char pad[1024];
  pad[0] = static_cast<char>(depth);
  if (null_target != nullptr) return 0;  // never: keeps the recursion from being seen as endless
  return overflow(depth + 1) + pad[0];
}

// The pids of this process's children.
std::vector<pid_t> children() {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  while (dirent* entry = proc ? readdir(proc) : nullptr) {
    std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const auto close = line.rfind(')');
    int ppid = 0;
    if (close != std::string::npos && std::sscanf(line.c_str() + close + 1, " %*c %d", &ppid) == 1 && ppid == getpid())
      found.push_back(std::atoi(entry->d_name));
  }
  if (proc) closedir(proc);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  auto handle = sorvane::crash_reporting::init_crash_reporting();
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "segv") crash_here(3);
  if (mode == "overflow") return overflow(0);
  if (mode == "abort") std::abort();
  if (mode == "segv-in-thread") {
    std::thread([] { crash_here(2); }).join();
  }
  if (mode == "children") std::printf("handle=%d children=%zu\n", handle ? 1 : 0, children().size());
  if (mode == "segv-without-child") {
    for (pid_t child : children()) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
    crash_here(3);
  }
  return 0;
}
