#pragma once
// Lets a repeated event through only when more than `interval` whole milliseconds have passed
// since the last one that went out (the clock starts at construction). Not thread-safe; one per
// operation.
#include <chrono>

namespace sorvane {

class Throttle {
 public:
  explicit Throttle(std::chrono::milliseconds interval) : interval_(interval), last_(Clock::now()) {}
  // Restarts the clock: an event went out.
  void restart() { last_ = Clock::now(); }
  // True (and the clock restarted) when a throttled event may go out now.
  bool ready() {
    const auto now = Clock::now();
    if (std::chrono::duration_cast<std::chrono::milliseconds>(now - last_) <= interval_) return false;
    last_ = now;
    return true;
  }

 private:
  using Clock = std::chrono::steady_clock;
  std::chrono::milliseconds interval_;
  Clock::time_point last_;
};

}  // namespace sorvane
