/*
 * Splits and joins paths as plain text, resolves them through the system, and finds or creates the
 * program's data folder. The text functions never touch the disk and split only at path_separator,
 * with drive_root_length keeping parent_path from cutting into a drive root. The data folder is
 * built in steps: known_folder asks the shell for the base, join_path adds app_identifier, and
 * ensure_private_folder creates the result. Paths are narrow strings between functions and are
 * widened only for Windows calls.
 */
#include <windows.h>
// After windows.h: the known-folder declarations need its types.
#include <knownfolders.h>
#include <shlobj.h>

#include "platform/paths.h"
#include "platform/win32/wide.h"

namespace sorvane::platform {
namespace {

// Length of the root of an absolute path ("C:\", "\\?\C:\"), 0 for any other text.
std::size_t drive_root_length(std::string_view path) {
  // "C:\x" gives 3 and "\\?\C:\x" gives 7. A network path has no colon in that place and gives 0.
  // The size is tested first so the indexing stays in range.
  std::size_t start = path.starts_with("\\\\?\\") ? 4 : 0;
  if (path.size() >= start + 3 && path[start + 1] == ':' && path[start + 2] == '\\') return start + 3;
  return 0;
}

std::optional<std::string> known_folder(REFKNOWNFOLDERID id) {
  PWSTR found = nullptr;
  std::optional<std::string> out;
  // DONT_VERIFY returns the configured location even if the folder does not exist yet. An empty
  // path counts as no answer.
  if (SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &found) == S_OK && found != nullptr && found[0] != 0)
    out = win32::narrow(found);
  // Reached on failure too: the buffer must be freed whatever the call returned, and freeing null
  // does nothing.
  CoTaskMemFree(found);
  return out;
}

}  // namespace

std::string join_path(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (out.empty() || out.back() != path_separator) out.push_back(path_separator);
  out.append(name);
  return out;
}

std::string parent_path(std::string_view path) {
  const auto pos = path.rfind(path_separator);
  if (pos == std::string_view::npos) return {};
  const std::size_t root = drive_root_length(path);
  // The root keeps its separator, since "C:" alone would mean the drive's current folder. "C:\a"
  // gives "C:\", "C:\" itself gives an empty string, and "C:\a\b" takes the line below and gives
  // "C:\a".
  if (root != 0 && pos < root) return path.size() > root ? std::string(path.substr(0, root)) : std::string{};
  return std::string(path.substr(0, pos));
}

// The result is a view into the argument and must not outlive it. A path ending in a separator
// gives an empty name.
std::string_view file_name(std::string_view path) {
  const auto pos = path.rfind(path_separator);
  return pos == std::string_view::npos ? path : path.substr(pos + 1);
}

// The handle is opened following links, so the final path is the one every link leads to.
Result<std::string> canonicalize(const std::string& path) {
  // Access 0 is enough to ask for the name, so a file that cannot be read still resolves.
  win32::Handle h(CreateFileW(win32::native_path(path).c_str(), 0,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h.valid()) return win32::last_error();
  std::wstring out(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetFinalPathNameByHandleW(h.get(), out.data(), static_cast<DWORD>(out.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return win32::last_error();
    // On success n leaves out the terminating null and is below the buffer size; when the buffer
    // is too small, n is the size needed with the null. A 300-character path first returns 301,
    // and the next pass fits. It loops because the path can change between calls.
    if (n < out.size()) {
      out.resize(n);
      return win32::narrow(out);
    }
    out.resize(n + 1);
  }
}

std::optional<std::string> profile_folder() { return known_folder(FOLDERID_Profile); }

std::optional<std::string> app_local_data_folder() {
  auto base = known_folder(FOLDERID_LocalAppData);
  if (!base) return std::nullopt;
  return join_path(*base, app_identifier);
}

Result<void> ensure_private_folder(const std::string& path) {
  const std::wstring wide = win32::native_path(path);
  // Creating first and asking later leaves no gap in which another process could make the folder
  // and cause a false failure. Just one level is created, so the parent must exist.
  if (CreateDirectoryW(wide.c_str(), nullptr)) return {};
  const DWORD code = GetLastError();
  if (code == ERROR_ALREADY_EXISTS) {
    // The name may belong to a file, which does not count as success; the error returned is then
    // the saved one from the creation.
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return {};
  }
  return win32::win_error(code);
}

Result<std::string> ensure_app_local_data_folder() {
  auto folder = app_local_data_folder();
  if (!folder) return Error{ErrorKind::not_found, "unknown path"};
  if (auto made = ensure_private_folder(*folder); !made) return made.error();
  return *folder;
}

}  // namespace sorvane::platform
