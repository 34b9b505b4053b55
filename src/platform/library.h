#pragma once
// Shared libraries loaded while the program runs, for parts that only some starts need.
#include "base/result.h"

namespace sorvane::platform {

// Loads the library of file name `name` (looked up as the system's loader does) with its symbols
// visible to libraries loaded later; it stays loaded until the process ends. The error carries
// the loader's text. Any thread.
Result<void*> load_library(const char* name);

// The address of `symbol` in a library from load_library or in one it depends on; null when
// there is none. Any thread.
void* library_symbol(void* library, const char* symbol);

}  // namespace sorvane::platform
