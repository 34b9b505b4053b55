#pragma once
// Event identifiers and the compact JSON text of events and envelopes.
#include <nlohmann/json.hpp>
#include <string>

namespace sorvane::crash_reporting {

// A random version-4 UUID from the OS's random source, as 32 lower-case hex digits without
// hyphens. Thread-safe.
std::string new_event_id();

// Compact JSON, object keys in ascending byte order, "/" unescaped, non-ASCII as UTF-8 and
// invalid UTF-8 replaced by U+FFFD.
std::string compact_json(const nlohmann::json& value);

}  // namespace sorvane::crash_reporting
