// File Explorer shows an item selected in its folder.
#include <windows.h>
// After windows.h: it needs its types.
#include <shlobj.h>

#include "platform/reveal.h"
#include "platform/win32/com_apartment.h"
#include "platform/win32/wide.h"

namespace sorvane::platform {
namespace {

// The shell's parser takes "C:\..." but not the extended-length "\\?\C:\..." of a canonical
// path; a verbatim network path (\\?\UNC\...) is passed as it is.
std::string shell_form(const std::string& path) {
  if (path.size() >= 6 && path.starts_with("\\\\?\\") && path[5] == ':') return path.substr(4);
  return path;
}

}  // namespace

Result<void> show_in_file_manager(const std::string& path) {
  const std::wstring wide = win32::widen(shell_form(path));
  const win32::ComApartment apartment;
  if (!apartment.entered()) return Error{ErrorKind::other, "Could not initialize File Explorer."};
  PIDLIST_ABSOLUTE item = nullptr;
  const HRESULT parsed = SHParseDisplayName(wide.c_str(), nullptr, &item, 0, nullptr);
  if (FAILED(parsed) || item == nullptr) {
    CoTaskMemFree(item);
    return Error{ErrorKind::not_found, "File Explorer could not reveal this item."};
  }
  const HRESULT shown = SHOpenFolderAndSelectItems(item, 0, nullptr, 0);
  CoTaskMemFree(item);
  if (FAILED(shown)) return Error{ErrorKind::other, "File Explorer could not reveal this item."};
  return {};
}

}  // namespace sorvane::platform
