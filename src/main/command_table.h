#pragma once
#include <span>

#include "main/dispatch.h"

namespace sorvane {

// Every command the page can invoke, fixed at build time. The one place commands are registered.
std::span<const CommandSpec> command_table();

}  // namespace sorvane
