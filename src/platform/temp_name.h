#pragma once
// Internal to the platform layer: the names a TempFile carries on every system.
#include <string>

namespace sorvane::platform::detail {

// ".tmp" and six random characters of [A-Za-z0-9]; thread-safe.
std::string random_temp_name();

}  // namespace sorvane::platform::detail
