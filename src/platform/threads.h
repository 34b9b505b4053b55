#pragma once
// Threads of this process with a stack of a chosen size, and the allocator's share of the
// address space. The system's default stack (8 MiB on Linux) and one allocator heap for almost
// every thread reserve far more address space than the work uses, which a limit on the address
// space turns into failed allocations.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace sorvane::platform {

class Thread {
 public:
  // Starts `body` on a new thread whose stack holds `stack_bytes` (at least; sanitizer builds,
  // whose frames are several times larger, get four times as much). nullopt, without running
  // `body`, when the thread cannot be had (a process limit, no memory for its stack or for a
  // copy of `body`). `body` must not throw. Any thread.
  template <class F>
  static std::optional<Thread> start(std::size_t stack_bytes, F&& body) noexcept {
    std::unique_ptr<std::function<void()>> owned;
    try {
      owned = std::make_unique<std::function<void()>>(std::forward<F>(body));
    } catch (...) {
      return std::nullopt;
    }
    return start_owned(stack_bytes, owned);
  }

  Thread(Thread&& other) noexcept : handle_(other.handle_), live_(other.live_) { other.live_ = false; }
  Thread& operator=(Thread&&) = delete;
  Thread(const Thread&) = delete;
  // Waits for the thread unless it was joined or detached.
  ~Thread() { join(); }

  // Waits until `body` has returned.
  void join();
  // Lets the thread run on its own; its resources go when `body` returns.
  void detach();

 private:
  // Runs `body` on the new thread, which then owns it; `body` stays with the caller on failure.
  static std::optional<Thread> start_owned(std::size_t stack_bytes, std::unique_ptr<std::function<void()>>& body);
  explicit Thread(std::uintptr_t handle) : handle_(handle), live_(true) {}
  std::uintptr_t handle_ = 0;
  bool live_ = false;
};

// A count that a thread sleeps on until another thread moves it on: std::atomic's wait and
// notify, which libstdc++ builds on a futex on Linux. Where it has none (the Windows build) it
// reads the value and only then takes the lock it sleeps under, so a notify in between is lost
// and the sleeper never wakes; there the count sleeps on the system's WaitOnAddress, which
// compares and sleeps as one step. Every call is sequentially consistent. Any thread.
class WakeCounter {
 public:
  uint32_t load() const noexcept { return count_.load(); }

  // Returns once the count is other than `seen` (at once when it already is).
  void wait(uint32_t seen) noexcept;
  // Moves the count on by one and wakes one sleeper, or all of them.
  void advance_and_wake_one() noexcept;
  void advance_and_wake_all() noexcept;

 private:
  std::atomic<uint32_t> count_{0};
};

#ifndef _WIN32
inline void WakeCounter::wait(uint32_t seen) noexcept { count_.wait(seen); }
inline void WakeCounter::advance_and_wake_one() noexcept {
  count_.fetch_add(1);
  count_.notify_one();
}
inline void WakeCounter::advance_and_wake_all() noexcept {
  count_.fetch_add(1);
  count_.notify_all();
}
#endif

// Bounds the heaps the C allocator keeps for threads that allocate at the same time (each
// reserves address space of its own) to `heaps`. Call before the process starts threads. Does
// nothing where the allocator has no such heaps.
void limit_allocator_heaps(int heaps);

// Sets `bytes` of address space aside, never to be written: nullptr when it cannot be had.
// Giving it back lets allocations that then ask the system for memory find that much room.
void* set_aside_address_space(std::size_t bytes);
// Gives back what set_aside_address_space answered for the same `bytes`.
void give_back_address_space(void* block, std::size_t bytes);

}  // namespace sorvane::platform
