#pragma once
// The client's transport for an address: HTTPS posts to its envelope endpoint, or nothing.
#include <memory>
#include <optional>

#include "crash_reporting/dsn.h"
#include "crash_reporting/transport.h"

namespace sorvane::crash_reporting {

// A queued HTTPS transport when `dsn` is set, else a DiscardingTransport.
std::unique_ptr<Transport> make_transport(const std::optional<Dsn>& dsn);

}  // namespace sorvane::crash_reporting
