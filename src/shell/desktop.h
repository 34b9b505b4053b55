#pragma once
// The desktop shell: window "main" with its web view on the application's own origin.
#include <string_view>

namespace sorvane::shell {

// The application's own origin, on the shell's custom scheme.
inline constexpr std::string_view app_scheme = "sorvane";
inline constexpr std::string_view app_origin = "sorvane://localhost";

// True for a URI on the application's own origin.
bool on_app_origin(std::string_view uri);

// Closes the window and, once the exit work is done, starts the program again
// (startup::restart_if_requested in shell/startup.h). Thread-safe.
void request_restart();

}  // namespace sorvane::shell
