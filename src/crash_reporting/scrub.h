#pragma once
// The last filter before an event leaves: removes what could identify the user or their files.
#include <nlohmann/json.hpp>
#include <string_view>

namespace sorvane::crash_reporting {

// The text after the last "/" or "\"; the whole text when it has neither.
std::string_view path_base_name(std::string_view path);

// Removes personal and free-form data from `event` in place and keeps what groups a crash
// (exception types, frame addresses and base file names, images, release, contexts). Never
// drops the event. Stateless and thread-safe.
void scrub_event(nlohmann::json& event);

}  // namespace sorvane::crash_reporting
