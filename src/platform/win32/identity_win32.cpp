// The guarded opener on Windows: the path and every ancestor are checked in the attribute
// model, then the file is opened as itself (a link swapped in since is opened as the link and
// refused by its attributes), and its identity is read from the new handle.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <string_view>

#include "platform/identity.h"
#include "platform/win32/wide.h"

namespace sorvane::platform {
namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool is_drive_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Length of the prefix and root of an absolute path: "C:\", "\\server\share\", "\\?\..." and
// "\\.\..." (rooted by the prefix itself); 0 for a relative, rooted-only or drive-relative path.
std::size_t absolute_root_length(std::string_view path) {
  if (path.size() >= 3 && is_drive_letter(path[0]) && path[1] == ':' && is_separator(path[2])) return 3;
  if (path.size() >= 4 && is_separator(path[0]) && is_separator(path[1]) && (path[2] == '?' || path[2] == '.') &&
      is_separator(path[3])) {
    std::string_view rest = path.substr(4);
    if (rest.size() >= 3 && is_drive_letter(rest[0]) && rest[1] == ':' && is_separator(rest[2])) return 7;
    if (rest.size() >= 4 && (rest.substr(0, 4) == "UNC\\" || rest.substr(0, 4) == "unc\\")) {
      const std::size_t server_end = path.find_first_of("\\/", 8);
      if (server_end == std::string_view::npos) return 0;
      const std::size_t share_end = path.find_first_of("\\/", server_end + 1);
      return share_end == std::string_view::npos ? 0 : share_end + 1;
    }
    const std::size_t device_end = path.find_first_of("\\/", 4);
    return device_end == std::string_view::npos ? 0 : device_end + 1;
  }
  if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) {
    const std::size_t server_end = path.find_first_of("\\/", 2);
    if (server_end == std::string_view::npos || server_end == 2) return 0;
    const std::size_t share_end = path.find_first_of("\\/", server_end + 1);
    return share_end == std::string_view::npos ? 0 : share_end + 1;
  }
  return 0;
}

bool has_dot_dot_component(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

// Nearest ancestor first, up to and including the root.
bool ancestors_are_plain(std::string_view path, std::size_t root_length, FileSystem& fs) {
  std::size_t cut = path.size();
  while (cut > root_length) {
    const std::size_t sep = path.find_last_of("\\/", cut - 1);
    if (sep == std::string_view::npos || sep + 1 < root_length) break;
    cut = sep + 1 == root_length ? root_length : sep;
    const std::string ancestor(path.substr(0, cut));
    auto meta = fs.metadata(ancestor);
    if (!meta || is_link_or_placeholder(meta->attributes)) return false;
  }
  return cut == root_length;
}

}  // namespace

std::optional<FileIdentity> handle_identity(const FileHandle& handle, uint64_t expected_length) {
  const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(handle.fd()));
  auto meta = win32::handle_metadata(h);
  if (!meta) return std::nullopt;
  if ((meta->attributes & attr::link_placeholder_or_dir) != 0) return std::nullopt;
  if (meta->length != expected_length) return std::nullopt;
  if (meta->file_index == 0) return std::nullopt;
  // A file deleted while open stays readable through the handle until it closes; it is no
  // longer the file its path names.
  FILE_STANDARD_INFO standard;
  if (GetFileInformationByHandleEx(h, FileStandardInfo, &standard, sizeof standard) && standard.DeletePending)
    return std::nullopt;
  return FileIdentity{meta->volume, meta->file_index, meta->last_write.ticks};
}

std::optional<OpenedEntry> open_entry(const std::string& path, uint64_t expected_length, FileSystem& fs) {
  const std::size_t root = absolute_root_length(path);
  if (root == 0 || root >= path.size()) return std::nullopt;
  if (has_dot_dot_component(path)) return std::nullopt;
  if (!ancestors_are_plain(path, root, fs)) return std::nullopt;
  auto meta = fs.metadata(path);
  if (!meta || (meta->attributes & attr::link_placeholder_or_dir) != 0 || meta->length != expected_length)
    return std::nullopt;
  HANDLE h = CreateFileW(win32::native_path(path).c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    return std::nullopt;
  }
  FileHandle handle(fd);
  auto identity = handle_identity(handle, meta->length);
  if (!identity || identity->modified != meta->last_write.ticks) return std::nullopt;
  return OpenedEntry{std::move(handle), *identity};
}

}  // namespace sorvane::platform
