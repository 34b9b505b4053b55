// libzip loaded on the first archive read, by the library's runtime name.
#define SV_ZIP_NO_CALL_MACROS
#include "app_update/zip_api.h"

namespace sorvane::app_update {
namespace {

using platform::Error;
using platform::ErrorKind;

// Fills the table entry by entry and stops at the first missing name, so success means that every
// pointer is set.
platform::Result<void> resolve(ZipApi& api) {
  auto library = platform::load_library("libzip.so.4");
  if (!library) return Error{ErrorKind::not_found, "the archive library could not be loaded: " + library.error().text};
#define SV_ZIP_RESOLVE(name)                                            \
  if (!platform::resolve_entry_point(library.value(), #name, api.name)) \
    return Error{ErrorKind::not_found, "the archive library lacks " #name};
  SV_ZIP_ENTRY_POINTS(SV_ZIP_RESOLVE)
#undef SV_ZIP_RESOLVE
  return {};
}

// Both functions below read this one result, so the status always describes the table that is
// handed out, and a failed load is reported again on later calls.
const platform::LoadedApi<ZipApi>& loaded() { return platform::load_once<ZipApi, resolve>(); }

}  // namespace

platform::Result<void> load_zip() { return loaded().status; }

const ZipApi& zip_api() { return loaded().api; }

}  // namespace sorvane::app_update
