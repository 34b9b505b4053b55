#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/os_error.h"
#include "platform/pause_testing.h"
#include "platform/process.h"
#include "platform/threads.h"

namespace sorvane::platform {

Result<void> run_with_stack(std::size_t stack_bytes, const std::function<void()>& work) {
  auto thread = Thread::start(stack_bytes, [&work] { work(); });
  if (!thread) return Error{ErrorKind::other, "the thread could not be created"};
  thread->join();
  return {};
}

unsigned usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  return std::max(std::thread::hardware_concurrency(), 1u);
}

// The kernel fills the pages in one call, with none of the faults that writing them would take
// (kernels before 5.14 refuse the advice, and the pages come at their first write).
void prepare_for_writing(void* data, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto at = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (at + page - 1) & ~(page - 1);
  const std::uintptr_t end = (at + bytes) & ~(page - 1);
  if (end > first) (void)madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)bytes;
#endif
}

// The coarse clock is read from the vDSO without a time-source read (a few nanoseconds against
// tens for CLOCK_MONOTONIC on a virtual machine): it is the time of the last timer tick.
#ifdef CLOCK_MONOTONIC_COARSE
constexpr clockid_t cheap_clock = CLOCK_MONOTONIC_COARSE;
#else
constexpr clockid_t cheap_clock = CLOCK_MONOTONIC;
#endif

std::chrono::nanoseconds cheap_clock_now() {
  timespec now{};
  clock_gettime(cheap_clock, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

std::vector<std::string> utf8_arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

Error start_again(char** argv) {
  execv("/proc/self/exe", argv);
  return last_os_error();
}

}  // namespace sorvane::platform

#ifdef SORVANE_TEST_BUILD
namespace sorvane::platform {

void testing_pause_point(std::string_view point) {
  const char* at = std::getenv("SORVANE_TEST_PAUSE_AT");
  if (at == nullptr || point != at) return;
  // The id lets a test act on the very process that paused (a reporter child, say); the mark
  // appears with it, by a rename.
  if (const char* mark = std::getenv("SORVANE_TEST_PAUSE_MARK"); mark != nullptr && *mark != '\0') {
    const std::string part = std::string(mark) + ".part";
    const int fd = open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      const std::string id = std::to_string(getpid());
      const bool written = write(fd, id.data(), id.size()) == static_cast<ssize_t>(id.size());
      close(fd);
      if (written) rename(part.c_str(), mark);
    }
  }
  const char* ms = std::getenv("SORVANE_TEST_PAUSE_MS");
  std::this_thread::sleep_for(std::chrono::milliseconds(ms != nullptr ? std::atoll(ms) : 60000));
}

}  // namespace sorvane::platform
#endif
