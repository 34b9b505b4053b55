#pragma once
// The shell commands that window "main" may call. The program's own commands need no grant;
// a "plugin:" command runs only when a grant names it exactly.
#include <span>
#include <string_view>

namespace sorvane::config {

struct BridgeGrant {
  std::string_view command;         // "plugin:<plugin>|<command>", matched exactly
  std::string_view window_pattern;  // the label of the window it applies to, matched exactly
};

// The seven grants of window "main"; fixed for the life of the process.
std::span<const BridgeGrant> bridge_grants();

}  // namespace sorvane::config
