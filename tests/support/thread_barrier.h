#pragma once
// A barrier for test threads on a mutex and a condition variable. std::barrier rests on the
// standard library's atomic waits, which outside Linux (the Windows build under Wine) now and
// then miss a wake-up and leave the test hanging.
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace sorvane::testing {

class ThreadBarrier {
 public:
  explicit ThreadBarrier(std::size_t count) : count_(count) {}
  ThreadBarrier(const ThreadBarrier&) = delete;
  ThreadBarrier& operator=(const ThreadBarrier&) = delete;

  // Blocks until `count` threads have arrived in this round; the barrier is then ready for the next.
  void arrive_and_wait() {
    std::unique_lock lock(mutex_);
    const std::size_t round = round_;
    if (++arrived_ == count_) {
      arrived_ = 0;
      ++round_;
      all_arrived_.notify_all();
      return;
    }
    all_arrived_.wait(lock, [&] { return round_ != round; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable all_arrived_;
  const std::size_t count_;
  std::size_t arrived_ = 0;
  std::size_t round_ = 0;
};

}  // namespace sorvane::testing
