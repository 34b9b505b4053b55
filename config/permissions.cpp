#include "config/permissions.h"

#include <array>

namespace sorvane::config {
namespace {

// No grant carries scope data and nothing is denied explicitly: whatever is not named here is
// refused, among it the shell's own event emitting and the update client's own commands.
constexpr std::array grants{
    BridgeGrant{"plugin:event|listen", "main"},
    BridgeGrant{"plugin:event|unlisten", "main"},
    BridgeGrant{"plugin:window|start_dragging", "main"},
    BridgeGrant{"plugin:window|internal_toggle_maximize", "main"},
    BridgeGrant{"plugin:sentry|envelope", "main"},
    BridgeGrant{"plugin:sentry|breadcrumb", "main"},
    BridgeGrant{"plugin:sentry|scope", "main"},
};

}  // namespace

std::span<const BridgeGrant> bridge_grants() { return grants; }

}  // namespace sorvane::config
