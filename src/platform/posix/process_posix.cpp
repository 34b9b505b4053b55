#include <pthread.h>
#include <unistd.h>

#include "platform/os_error.h"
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

Error start_again(char** argv) {
  execv("/proc/self/exe", argv);
  return last_os_error();
}

}  // namespace sorvane::platform
