#pragma once
// The libzip calls of installing an update, made through a table: linked into the Windows build
// (zip_api_linked.cpp), loaded on the first archive elsewhere (zip_api_loaded.cpp), so that the
// starts that install nothing do not map libzip nor the cryptography and bzip2 libraries it
// brings. After this header the libzip names below call the table.
#include <zip.h>

#include "base/result.h"
#include "platform/library.h"

#define SV_ZIP_ENTRY_POINTS(X) \
  X(zip_discard)               \
  X(zip_error_fini)            \
  X(zip_error_init)            \
  X(zip_error_strerror)        \
  X(zip_fclose)                \
  X(zip_file_strerror)         \
  X(zip_fopen_index)           \
  X(zip_fread)                 \
  X(zip_get_name)              \
  X(zip_get_num_entries)       \
  X(zip_open_from_source)      \
  X(zip_source_buffer_create)  \
  X(zip_source_free)           \
  X(zip_strerror)

namespace sorvane::app_update {

struct ZipApi {
  SV_ZIP_ENTRY_POINTS(SV_ENTRY_POINT_MEMBER)
};

// Makes the table ready, the first time only; the error names what is missing. Thread-safe.
platform::Result<void> load_zip();

// The table; only after load_zip() succeeded.
const ZipApi& zip_api();

}  // namespace sorvane::app_update

#ifndef SV_ZIP_NO_CALL_MACROS
#define zip_discard (::sorvane::app_update::zip_api().zip_discard)
#define zip_error_fini (::sorvane::app_update::zip_api().zip_error_fini)
#define zip_error_init (::sorvane::app_update::zip_api().zip_error_init)
#define zip_error_strerror (::sorvane::app_update::zip_api().zip_error_strerror)
#define zip_fclose (::sorvane::app_update::zip_api().zip_fclose)
#define zip_file_strerror (::sorvane::app_update::zip_api().zip_file_strerror)
#define zip_fopen_index (::sorvane::app_update::zip_api().zip_fopen_index)
#define zip_fread (::sorvane::app_update::zip_api().zip_fread)
#define zip_get_name (::sorvane::app_update::zip_api().zip_get_name)
#define zip_get_num_entries (::sorvane::app_update::zip_api().zip_get_num_entries)
#define zip_open_from_source (::sorvane::app_update::zip_api().zip_open_from_source)
#define zip_source_buffer_create (::sorvane::app_update::zip_api().zip_source_buffer_create)
#define zip_source_free (::sorvane::app_update::zip_api().zip_source_free)
#define zip_strerror (::sorvane::app_update::zip_api().zip_strerror)
#endif
