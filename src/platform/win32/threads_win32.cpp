#include <windows.h>
// After windows.h: _beginthreadex.
#include <process.h>

#include "platform/threads.h"

namespace sorvane::platform {
namespace {

using Body = std::function<void()>;

unsigned __stdcall run_body(void* arg) {
  const std::unique_ptr<Body> body(static_cast<Body*>(arg));
  (*body)();
  return 0;
}

}  // namespace

// The size is a reservation, as the main thread's is; pages are committed as the stack grows.
std::optional<Thread> Thread::start_owned(std::size_t stack_bytes, std::unique_ptr<Body>& body) {
  const uintptr_t handle = _beginthreadex(nullptr, static_cast<unsigned>(stack_bytes), run_body, body.get(),
                                          STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (handle == 0) return std::nullopt;
  (void)body.release();
  return Thread(handle);
}

void Thread::join() {
  if (!live_) return;
  live_ = false;
  const HANDLE h = reinterpret_cast<HANDLE>(handle_);
  WaitForSingleObject(h, INFINITE);
  CloseHandle(h);
}

void Thread::detach() {
  if (!live_) return;
  live_ = false;
  CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

// The Windows heap has no per-thread heaps to bound.
void limit_allocator_heaps(int) {}

// Reserved, never committed.
void* set_aside_address_space(std::size_t bytes) { return VirtualAlloc(nullptr, bytes, MEM_RESERVE, PAGE_NOACCESS); }

void give_back_address_space(void* block, std::size_t) { VirtualFree(block, 0, MEM_RELEASE); }

// The count is compared with `seen` and slept on as one step, so a move between the load and
// the sleep wakes it; a wake with the count unchanged (WaitOnAddress may return spuriously)
// sleeps again.
void WakeCounter::wait(uint32_t seen) noexcept {
  static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "slept on as a plain word");
  while (count_.load() == seen) WaitOnAddress(&count_, &seen, sizeof seen, INFINITE);
}

void WakeCounter::advance_and_wake_one() noexcept {
  count_.fetch_add(1);
  WakeByAddressSingle(&count_);
}

void WakeCounter::advance_and_wake_all() noexcept {
  count_.fetch_add(1);
  WakeByAddressAll(&count_);
}

}  // namespace sorvane::platform
