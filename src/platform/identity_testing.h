#pragma once
// Test builds only: switches the kernel's one-call path resolver off, so tests exercise the
// per-component fallback of the identity checks. Compiled only with SORVANE_TEST_BUILD.

namespace sorvane::platform::detail {

void set_openat2_enabled(bool enabled);

}  // namespace sorvane::platform::detail
