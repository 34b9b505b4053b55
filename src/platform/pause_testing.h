#pragma once
// Test builds only: named points where a process started by a test stops for a while, so the
// test can act (kill it, say) at a known moment. Compiled only with SORVANE_TEST_BUILD; callers
// wrap their calls in #ifdef SORVANE_TEST_BUILD.
#include <string_view>

namespace sorvane::platform {

#ifdef SORVANE_TEST_BUILD
// When the environment's SORVANE_TEST_PAUSE_AT names `point`, creates the file named by
// SORVANE_TEST_PAUSE_MARK (when set), holding the process's id in decimal on POSIX, and sleeps
// SORVANE_TEST_PAUSE_MS milliseconds (60,000 when unset), each time the point is reached.
// Otherwise returns at once. Thread-safe.
void testing_pause_point(std::string_view point);
#endif

}  // namespace sorvane::platform
