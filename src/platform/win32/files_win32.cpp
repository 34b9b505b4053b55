// Files on Windows. A FileHandle holds a C runtime descriptor that owns the Win32 handle, so
// the handle type is the same on every platform; every read and write goes to the handle.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <random>

#include "platform/files.h"
#include "platform/paths.h"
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

Result<void> FileHandle::write_all(std::string_view data) const {
  while (!data.empty()) {
    const DWORD chunk = data.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(data.size());
    DWORD n = 0;
    if (!WriteFile(os_handle(fd_), data.data(), chunk, &n, nullptr)) return win32::last_error();
    data.remove_prefix(n);
  }
  return {};
}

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

Result<TempFile> TempFile::create_in(const std::string& folder, std::string_view prefix) {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[20];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(rng()));
    std::string name = ".";
    name.append(prefix).append(".").append(suffix).append(".tmp");
    std::string path = join_path(folder, name);
    // Shared for deletion, so the destructor can remove it while the handle is still open.
    HANDLE h = CreateFileW(win32::native_path(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      auto handle = adopt(h, _O_RDWR);
      if (!handle) return handle.error();
      return TempFile(std::move(path), std::move(handle.value()));
    }
    const DWORD code = GetLastError();
    if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) return win32::win_error(code);
  }
  return Error{ErrorKind::already_exists, "could not create a unique temporary file"};
}

TempFile::TempFile(TempFile&& o) noexcept
    : path_(std::move(o.path_)), handle_(std::move(o.handle_)), committed_(o.committed_) {
  o.committed_ = true;
}

TempFile::~TempFile() {
  if (!committed_ && !path_.empty()) DeleteFileW(win32::native_path(path_).c_str());
}

Result<void> TempFile::finish() {
  if (!handle_.valid()) return {};
  if (!FlushFileBuffers(os_handle(handle_.fd()))) return win32::last_error();
  FileHandle closing = std::move(handle_);
  if (_close(closing.release()) != 0) return Error{ErrorKind::io, "closing the file failed"};
  return {};
}

Result<void> TempFile::commit_replace(const std::string& target) {
  if (auto done = finish(); !done) return done;
  if (!MoveFileExW(win32::native_path(path_).c_str(), win32::native_path(target).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return win32::last_error();
  committed_ = true;
  return {};
}

Result<void> TempFile::commit_no_replace(const std::string& target) {
  if (auto done = finish(); !done) return done;
  // Without MOVEFILE_REPLACE_EXISTING the move refuses a name that exists, in one step.
  if (!MoveFileExW(win32::native_path(path_).c_str(), win32::native_path(target).c_str(), MOVEFILE_WRITE_THROUGH))
    return win32::last_error();
  committed_ = true;
  return {};
}

}  // namespace sorvane::platform
