#pragma once
// The user's crash-report preference: a marker file in the local data folder turns reports off.
#include <optional>
#include <string>

#include "runtime/dispatch.h"

namespace sorvane::crash_reporting {

inline constexpr const char* marker_file_name = "disable-crash-reports";

// True only when the local data folder resolves and holds no marker; any doubt answers false.
bool crash_reporting_enabled();
inline constexpr const char* settings_unavailable_text = "The settings directory is unavailable.";
inline constexpr const char* save_failed_text = "Could not save the crash reporting preference.";

// true removes the marker (a missing one is fine); false creates the folder and an empty marker.
// The error sentence on failure, nullopt on success. Takes effect at the next start.
std::optional<std::string> set_crash_reporting(bool enabled);

Work decode_crash_reporting_enabled(const ArgReader&);
Work decode_set_crash_reporting(const ArgReader&);

// The rows crash_reporting_enabled, set_crash_reporting.
CommandRows commands();

}  // namespace sorvane::crash_reporting
