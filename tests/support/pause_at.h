#pragma once
// Stopping a harness at one of its named pause points: the environment for the harness started
// next, and a wait for the mark it leaves there.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace sorvane::testing {

// Environment for the harness started next: stop at `point` for `ms` and create `mark` each
// time it is reached.
class PauseAt {
 public:
  PauseAt(const std::string& point, const std::string& mark, int ms = 60000) {
    setenv("SORVANE_TEST_PAUSE_AT", point.c_str(), 1);
    setenv("SORVANE_TEST_PAUSE_MARK", mark.c_str(), 1);
    setenv("SORVANE_TEST_PAUSE_MS", std::to_string(ms).c_str(), 1);
  }
  ~PauseAt() {
    for (const char* name : {"SORVANE_TEST_PAUSE_AT", "SORVANE_TEST_PAUSE_MARK", "SORVANE_TEST_PAUSE_MS"})
      unsetenv(name);
  }
  PauseAt(const PauseAt&) = delete;
  PauseAt& operator=(const PauseAt&) = delete;
};

inline bool wait_for_file(const std::string& path, std::chrono::seconds timeout = std::chrono::seconds(60)) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!std::filesystem::exists(path)) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace sorvane::testing
