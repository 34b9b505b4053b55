#include <limits.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

#include "platform/threads.h"

namespace sorvane::platform {
namespace {

using Body = std::function<void()>;

#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t stack_scale = 4;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr std::size_t stack_scale = 4;
#else
constexpr std::size_t stack_scale = 1;
#endif
#else
constexpr std::size_t stack_scale = 1;
#endif

// Whole pages, and never below the system's minimum (which holds the thread's own bookkeeping).
std::size_t usable_stack_size(std::size_t wanted) {
  const long page = sysconf(_SC_PAGESIZE);
  const std::size_t unit = page > 0 ? static_cast<std::size_t>(page) : 4096;
  std::size_t size = std::max<std::size_t>(wanted * stack_scale, PTHREAD_STACK_MIN);
  return (size + unit - 1) / unit * unit;
}

void* run_body(void* arg) {
  const std::unique_ptr<Body> body(static_cast<Body*>(arg));
  (*body)();
  return nullptr;
}

}  // namespace

std::optional<Thread> Thread::start_owned(std::size_t stack_bytes, std::unique_ptr<Body>& body) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return std::nullopt;
  pthread_attr_setstacksize(&attr, usable_stack_size(stack_bytes));
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, run_body, body.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) return std::nullopt;
  (void)body.release();
  return Thread(static_cast<std::uintptr_t>(thread));
}

void Thread::join() {
  if (!live_) return;
  live_ = false;
  pthread_join(static_cast<pthread_t>(handle_), nullptr);
}

void Thread::detach() {
  if (!live_) return;
  live_ = false;
  pthread_detach(static_cast<pthread_t>(handle_));
}

// glibc gives a thread that finds the other heaps locked a heap of its own, up to eight per core,
// each reserving 64 MiB of address space.
void limit_allocator_heaps(int heaps) {
#ifdef __GLIBC__
  mallopt(M_ARENA_MAX, heaps);
#else
  (void)heaps;
#endif
}

// Inaccessible and never touched: it counts against the address space, not the memory.
void* set_aside_address_space(std::size_t bytes) {
  void* block = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return block == MAP_FAILED ? nullptr : block;
}

void give_back_address_space(void* block, std::size_t bytes) { munmap(block, bytes); }

}  // namespace sorvane::platform
