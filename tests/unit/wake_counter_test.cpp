#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/threads.h"

namespace sorvane::platform {
namespace {

// Two threads hand a turn back and forth, each sleeping until the other has moved the count on:
// a wake-up lost between the sleeper's look at the count and its sleep leaves both asleep. A
// watchdog moves the count on after a long while so that a lost wake-up fails the test instead
// of hanging it.
TEST(WakeCounter, AHandOffBackAndForthNeverLosesAWakeUp) {
  WakeCounter count;
  constexpr uint32_t rounds = 100'000;
  std::atomic<bool> done{false};
  std::atomic<bool> rescued{false};
  std::thread watchdog([&] {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    while (!done) {
      rescued = true;
      count.advance_and_wake_all();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  // Each side moves the count from its own turn to the other's.
  const auto side = [&](uint32_t parity) {
    for (uint32_t k = 0; k < rounds && !rescued; ++k) {
      const uint32_t mine = 2 * k + parity;
      for (uint32_t seen; (seen = count.load()) != mine && !rescued;) count.wait(seen);
      if (!rescued) count.advance_and_wake_one();
    }
  };
  std::thread other(side, 1);
  side(0);
  other.join();
  done = true;
  watchdog.join();
  ASSERT_FALSE(rescued.load());
  EXPECT_EQ(count.load(), 2 * rounds);
}

TEST(WakeCounter, AWaitForAValueAlreadyLeftReturnsAtOnce) {
  WakeCounter count;
  count.advance_and_wake_one();
  count.wait(0);
  EXPECT_EQ(count.load(), 1u);
}

}  // namespace
}  // namespace sorvane::platform
