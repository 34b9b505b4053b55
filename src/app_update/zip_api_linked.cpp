// libzip linked into the program: the table holds its functions.
#define SV_ZIP_NO_CALL_MACROS
#include "app_update/zip_api.h"

namespace sorvane::app_update {
namespace {

#define SV_ZIP_LINKED(name) &::name,
const ZipApi linked{SV_ZIP_ENTRY_POINTS(SV_ZIP_LINKED)};
#undef SV_ZIP_LINKED

}  // namespace

platform::Result<void> load_zip() { return {}; }

const ZipApi& zip_api() { return linked; }

}  // namespace sorvane::app_update
