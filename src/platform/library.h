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

// Tables of a loaded library's entry points have one member per function, typed as the library's
// header declares it: SV_ENTRY_POINT_MEMBER(name) declares one, and SV_ENTRY_POINT_NAME(name) is
// the name the library exports, after the header's own renaming macros (ICU's versioned names).
#define SV_ENTRY_POINT_MEMBER(name) decltype(&::name) name = nullptr;
#define SV_ENTRY_POINT_NAME(name) SV_ENTRY_POINT_TEXT(name)
#define SV_ENTRY_POINT_TEXT(name) #name

// A table of entry points with the outcome of filling it.
template <class Api>
struct LoadedApi {
  Api api;
  Result<void> status;
};

// The table filled by `resolve` the first time only, for the whole process; thread-safe.
template <class Api, Result<void> (*resolve)(Api&)>
const LoadedApi<Api>& load_once() {
  static const LoadedApi<Api> once = [] {
    LoadedApi<Api> state;
    state.status = resolve(state.api);
    return state;
  }();
  return once;
}

// The table of load_once, or null when it could not be filled: for callers that fall back to
// doing without the library.
template <class Api, Result<void> (*resolve)(Api&)>
const Api* loaded_or_null() {
  const LoadedApi<Api>& loaded = load_once<Api, resolve>();
  return loaded.status ? &loaded.api : nullptr;
}

// Sets `entry` to `symbol` of `library`; false when there is none.
template <typename Function>
bool resolve_entry_point(void* library, const char* symbol, Function& entry) {
  entry = reinterpret_cast<Function>(library_symbol(library, symbol));
  return entry != nullptr;
}

}  // namespace sorvane::platform
