#include <unicode/ucasemap.h>
#include <unicode/uvernum.h>

#include <cstdint>

#include "platform/case_map.h"
#include "platform/library.h"

namespace sorvane::platform {
namespace {

// ICU is loaded the first time a text needs more than ASCII lower-casing: the starts that never
// meet one do not map it. Its exports carry the version (ucasemap_open_72), which the header's
// renaming macros give the names below.
#define SV_ICU_ENTRY_POINTS(X) \
  X(ucasemap_open)             \
  X(ucasemap_utf8ToLower)

struct IcuApi {
  SV_ICU_ENTRY_POINTS(SV_ENTRY_POINT_MEMBER)
  // The root locale's mapping, made once; the mapping calls take it const, from any thread.
  const UCaseMap* root = nullptr;
};

constexpr const char* icu_library = "libicuuc.so." SV_ENTRY_POINT_NAME(U_ICU_VERSION_MAJOR_NUM);

Result<void> resolve(IcuApi& api) {
  auto library = load_library(icu_library);
  if (!library) return library.error();
#define SV_ICU_RESOLVE(name)                                                      \
  if (!resolve_entry_point(library.value(), SV_ENTRY_POINT_NAME(name), api.name)) \
    return Error{ErrorKind::not_found, "ICU lacks " SV_ENTRY_POINT_NAME(name)};
  SV_ICU_ENTRY_POINTS(SV_ICU_RESOLVE)
#undef SV_ICU_RESOLVE
  UErrorCode status = U_ZERO_ERROR;
  api.root = api.ucasemap_open("", 0, &status);
  if (U_FAILURE(status) || api.root == nullptr) return Error{ErrorKind::other, "ICU's root case mapping failed"};
  return {};
}

// The table, or null when ICU cannot be loaded; loaded the first time only (thread-safe).
const IcuApi* icu() { return loaded_or_null<IcuApi, resolve>(); }

}  // namespace

void unicode_lower_full(std::string_view text, std::string& out) {
  out.clear();
  const IcuApi* api = icu();
  if (api == nullptr || text.size() > static_cast<std::size_t>(INT32_MAX / 3)) {
    out.assign(text);
    return;
  }
  // Lower-casing grows a UTF-8 text by at most half (U+0130, two bytes, becomes three); the
  // second call only if the library asks for more all the same.
  const auto length = static_cast<int32_t>(text.size());
  out.resize(text.size() + text.size() / 2 + 1);
  UErrorCode status = U_ZERO_ERROR;
  int32_t written =
      api->ucasemap_utf8ToLower(api->root, out.data(), static_cast<int32_t>(out.size()), text.data(), length, &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.resize(static_cast<std::size_t>(written));
    status = U_ZERO_ERROR;
    written = api->ucasemap_utf8ToLower(api->root, out.data(), written, text.data(), length, &status);
  }
  if (U_FAILURE(status)) {
    out.assign(text);
    return;
  }
  out.resize(static_cast<std::size_t>(written));
}

}  // namespace sorvane::platform
