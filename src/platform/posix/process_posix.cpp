#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/files.h"
#include "platform/os_error.h"
#include "platform/pause_testing.h"
#include "platform/process.h"

namespace sorvane::platform {

Result<void> run_with_stack(std::size_t stack_bytes, const std::function<void()>& work) {
  pthread_attr_t attr;
  if (const int rc = pthread_attr_init(&attr); rc != 0) return os_error(rc);
  pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread;
  const int rc = pthread_create(
      &thread, &attr,
      [](void* arg) -> void* {
        (*static_cast<const std::function<void()>*>(arg))();
        return nullptr;
      },
      const_cast<std::function<void()>*>(&work));
  pthread_attr_destroy(&attr);
  if (rc != 0) return os_error(rc);
  pthread_join(thread, nullptr);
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
  if (const char* mark = std::getenv("SORVANE_TEST_PAUSE_MARK"); mark != nullptr && *mark != '\0')
    (void)create_empty_file(mark);
  const char* ms = std::getenv("SORVANE_TEST_PAUSE_MS");
  std::this_thread::sleep_for(std::chrono::milliseconds(ms != nullptr ? std::atoll(ms) : 60000));
}

}  // namespace sorvane::platform
#endif
