// Files on Windows. A FileHandle holds a C runtime descriptor that owns the Win32 handle, so
// the handle type is the same on every platform; every read and write goes to the handle.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/temp_name.h"
#include "platform/win32/wide.h"

namespace sorvane::platform {
namespace {

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE os_handle(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// The descriptor takes the handle over; on failure the handle is closed.
Result<FileHandle> adopt(HANDLE h, int flags) {
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), flags | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    return Error{ErrorKind::other, "too many open files"};
  }
  return FileHandle(fd);
}

bool attributes_of(const std::wstring& path, DWORD& attributes) {
  attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

FileHandle& FileHandle::operator=(FileHandle&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) _close(fd_);
    fd_ = o.release();
  }
  return *this;
}

FileHandle::~FileHandle() {
  if (fd_ >= 0) _close(fd_);
}

Result<Metadata> FileHandle::metadata() const { return win32::handle_metadata(os_handle(fd_)); }

Result<std::size_t> FileHandle::read(void* buffer, std::size_t size) const {
  const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  DWORD n = 0;
  if (!ReadFile(os_handle(fd_), buffer, chunk, &n, nullptr)) {
    const DWORD code = GetLastError();
    if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) return std::size_t{0};
    return win32::win_error(code);
  }
  return static_cast<std::size_t>(n);
}

Result<std::size_t> FileHandle::read_full(void* buffer, std::size_t size) const {
  std::size_t done = 0;
  auto* out = static_cast<char*>(buffer);
  while (done < size) {
    auto n = read(out + done, size - done);
    if (!n) return n.error();
    if (*n == 0) break;
    done += *n;
  }
  return done;
}

// A synchronous handle's position follows every read, at an offset too, so it is put back.
// Safe against other read_at calls on the handle, not against a read() on another thread.
Result<std::size_t> FileHandle::read_at(void* buffer, std::size_t size, uint64_t offset) const {
  const HANDLE h = os_handle(fd_);
  LARGE_INTEGER position{};
  if (!SetFilePointerEx(h, LARGE_INTEGER{}, &position, FILE_CURRENT)) return win32::last_error();
  const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD n = 0;
  const bool read = ReadFile(h, buffer, chunk, &n, &at);
  const DWORD code = read ? ERROR_SUCCESS : GetLastError();
  SetFilePointerEx(h, position, nullptr, FILE_BEGIN);
  if (!read) {
    if (code == ERROR_HANDLE_EOF) return std::size_t{0};
    return win32::win_error(code);
  }
  return static_cast<std::size_t>(n);
}

Result<void> win32::write_all(HANDLE handle, std::string_view data) {
  while (!data.empty()) {
    const DWORD chunk = data.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(data.size());
    DWORD n = 0;
    if (!WriteFile(handle, data.data(), chunk, &n, nullptr)) return win32::last_error();
    data.remove_prefix(n);
  }
  return {};
}

Result<void> FileHandle::write_all(std::string_view data) const { return win32::write_all(os_handle(fd_), data); }

// Windows takes the sequential hint only when a file is opened; the cache manager's read-ahead
// is already on for handles read in order.
void FileHandle::advise_sequential() const {}

Result<FileHandle> open_user_file(const std::string& path) {
  HANDLE h = CreateFileW(win32::native_path(path).c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return win32::last_error();
  auto handle = adopt(h, _O_RDONLY);
  if (!handle) return handle.error();
  auto meta = handle->metadata();
  if (!meta) return meta.error();
  if (!is_plain_file(meta->attributes)) return Error{ErrorKind::invalid_input, "not a regular file"};
  return handle;
}

Result<bool> nothing_named(const std::string& path) {
  DWORD attributes;
  if (attributes_of(win32::native_path(path), attributes)) return false;
  const DWORD code = GetLastError();
  if (code == ERROR_FILE_NOT_FOUND) return true;
  if (code == ERROR_PATH_NOT_FOUND) {
    // A missing folder on the way means nothing is there; a file in a folder's place is an error.
    const std::string parent = parent_path(path);
    DWORD parent_attributes;
    if (!parent.empty() && attributes_of(win32::native_path(parent), parent_attributes) &&
        !(parent_attributes & FILE_ATTRIBUTE_DIRECTORY))
      return win32::win_error(ERROR_DIRECTORY);
    return true;
  }
  return win32::win_error(code);
}

Result<void> remove_file_if_present(const std::string& path) {
  const std::wstring wide = win32::native_path(path);
  DWORD attributes;
  // A link to a folder is removed as a folder entry; the folder it leads to is untouched.
  const bool folder_link = attributes_of(wide, attributes) && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
                           (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
  if (folder_link ? RemoveDirectoryW(wide.c_str()) : DeleteFileW(wide.c_str())) return {};
  const DWORD code = GetLastError();
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return {};
  return win32::win_error(code);
}

Result<void> create_empty_file(const std::string& path) {
  const std::wstring wide = win32::native_path(path);
  DWORD attributes;
  if (attributes_of(wide, attributes) && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return win32::win_error(ERROR_CANT_RESOLVE_FILENAME);
  win32::Handle h(CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h.valid()) return win32::last_error();
  return {};
}

Result<std::string> read_file_limited(const std::string& path, std::size_t limit) {
  auto handle = open_user_file(path);
  if (!handle) return handle.error();
  std::string out;
  char buf[65536];
  for (;;) {
    auto n = handle->read(buf, sizeof buf);
    if (!n) return n.error();
    if (*n == 0) return out;
    if (out.size() + *n > limit) return Error{ErrorKind::invalid_input, "file is too large"};
    out.append(buf, *n);
  }
}

// The user's temporary folder (GetTempPathW: %TMP%, %TEMP%, else the profile's) is the user's
// own; a folder made in it inherits that folder's access list.
Result<std::string> create_private_temp_folder(std::string_view prefix) {
  wchar_t base[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, base);
  if (n == 0 || n > MAX_PATH) return win32::last_error();
  const std::string folder_base = win32::narrow(std::wstring_view(base, n));
  for (int attempt = 0; attempt < 100; ++attempt) {
    // The six random characters of a temporary file's name, after its ".tmp".
    std::string folder = join_path(folder_base, std::string(prefix) + detail::random_temp_name().substr(4));
    if (CreateDirectoryW(win32::native_path(folder).c_str(), nullptr)) return folder;
    if (GetLastError() != ERROR_ALREADY_EXISTS) return win32::last_error();
  }
  return Error{ErrorKind::already_exists, "could not create a unique temporary folder"};
}

Result<void> write_new_private_program(const std::string& path, std::string_view bytes) {
  HANDLE h = CreateFileW(win32::native_path(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return win32::last_error();
  auto handle = adopt(h, _O_WRONLY);
  if (!handle) return handle.error();
  if (auto written = handle->write_all(bytes); !written) return written;
  if (!FlushFileBuffers(os_handle(handle->fd()))) return win32::last_error();
  return {};
}

// Windows has no unnamed files: every TempFile is named. The handle shares neither writing nor
// deletion, which is the lock that tells a sweep the file is alive (its delete fails with a
// sharing violation), and the file is renamed and removed through the handle, so no other file
// that later takes the name can be touched.
Result<TempFile> TempFile::create_in(const std::string& folder) { return create_named_in(folder); }

Result<TempFile> TempFile::create_named_in(const std::string& folder) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = join_path(folder, detail::random_temp_name());
    HANDLE h = CreateFileW(win32::native_path(path).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ,
                           nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      auto handle = adopt(h, _O_RDWR);
      if (!handle) return handle.error();
      return TempFile(folder, std::move(path), std::move(handle.value()));
    }
    const DWORD code = GetLastError();
    if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) return win32::win_error(code);
  }
  return Error{ErrorKind::already_exists, "could not create a unique temporary file"};
}

TempFile::TempFile(TempFile&& o) noexcept
    : folder_(std::move(o.folder_)),
      path_(std::move(o.path_)),
      handle_(std::move(o.handle_)),
      committed_(o.committed_) {
  o.committed_ = true;
}

// Marked for deletion while the handle is open, so the name goes when the handle closes; only
// when the mark is refused is the name removed after the close.
TempFile::~TempFile() {
  if (committed_ || path_.empty()) return;
  if (handle_.valid()) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    if (SetFileInformationByHandle(os_handle(handle_.fd()), FileDispositionInfo, &disposition, sizeof disposition))
      return;
    (void)close_handle();
  }
  DeleteFileW(win32::native_path(path_).c_str());
}

Result<void> TempFile::finish() {
  if (!handle_.valid()) return {};
  if (!FlushFileBuffers(os_handle(handle_.fd()))) return win32::last_error();
  return {};
}

Result<void> TempFile::close_handle() {
  FileHandle closing = std::move(handle_);
  if (closing.valid() && _close(closing.release()) != 0) return Error{ErrorKind::io, "closing the file failed"};
  return {};
}

namespace {

// The rename by handle takes the target in the kernel's form ("\??\C:\...", "\??\UNC\..."),
// which resolves neither a relative path nor "." and "..": the classic form is made whole first.
std::wstring kernel_path(const std::string& path) {
  std::wstring wide = win32::native_path(path);
  if (wide.starts_with(L"\\\\?\\")) return L"\\??\\" + wide.substr(4);
  if (const DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr); n > 0) {
    std::wstring full(n, L'\0');
    const DWORD written = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
    if (written > 0 && written < n) {
      full.resize(written);
      wide = std::move(full);
    }
  }
  if (wide.starts_with(L"\\\\")) return L"\\??\\UNC\\" + wide.substr(2);
  return L"\\??\\" + wide;
}

Result<void> rename_by_handle(HANDLE h, const std::string& target, bool replace) {
  const std::wstring name = kernel_path(target);
  const std::size_t bytes = offsetof(FILE_RENAME_INFO, FileName) + (name.size() + 1) * sizeof(wchar_t);
  std::vector<unsigned char> buffer(bytes, 0);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = replace ? TRUE : FALSE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
  std::memcpy(info->FileName, name.c_str(), (name.size() + 1) * sizeof(wchar_t));
  if (!SetFileInformationByHandle(h, FileRenameInfo, info, static_cast<DWORD>(bytes))) return win32::last_error();
  return {};
}

}  // namespace

Result<void> TempFile::commit_replace(const std::string& target) {
  if (auto done = finish(); !done) return done;
  if (auto moved = rename_by_handle(os_handle(handle_.fd()), target, true); !moved) return moved;
  committed_ = true;
  return close_handle();
}

Result<void> TempFile::commit_no_replace(const std::string& target) {
  if (auto done = finish(); !done) return done;
  // Without ReplaceIfExists the rename refuses a name that exists, in one step.
  if (auto moved = rename_by_handle(os_handle(handle_.fd()), target, false); !moved) return moved;
  committed_ = true;
  return close_handle();
}

// A live TempFile's handle refuses deletion, so whatever can be deleted was left by a process
// that ended. Folders and links of such names are passed over.
void sweep_stale_temp_files(const std::string& folder, bool (*also_ours)(std::string_view name)) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileExW(win32::native_path(join_path(folder, "*")).c_str(), FindExInfoBasic, &found,
                                   FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) continue;
    const std::string name = win32::narrow(found.cFileName);
    if (!is_temp_file_name(name) && (also_ours == nullptr || !also_ours(name))) continue;
    DeleteFileW(win32::native_path(join_path(folder, name)).c_str());
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

}  // namespace sorvane::platform
