#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <random>

#include "platform/files.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "platform/posix/stat_map.h"

namespace sorvane::platform {

FileHandle& FileHandle::operator=(FileHandle&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) close(fd_);
    fd_ = o.release();
  }
  return *this;
}

FileHandle::~FileHandle() {
  if (fd_ >= 0) close(fd_);
}

Result<Metadata> FileHandle::metadata() const { return posix::stat_at(fd_, "", AT_EMPTY_PATH); }

Result<std::size_t> FileHandle::read(void* buffer, std::size_t size) const {
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return last_os_error();
  }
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
    const ssize_t n = ::write(fd_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_os_error();
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

void FileHandle::advise_sequential() const { posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL); }

Result<FileHandle> open_user_file(const std::string& path) {
  constexpr int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  int fd = open(path.c_str(), flags | O_NOATIME);
  // O_NOATIME is refused for files the caller does not own.
  if (fd < 0 && errno == EPERM) fd = open(path.c_str(), flags);
  if (fd < 0) return last_os_error();
  FileHandle handle(fd);
  auto meta = handle.metadata();
  if (!meta) return meta.error();
  if (!is_plain_file(meta->attributes)) return Error{ErrorKind::invalid_input, "not a regular file"};
  return handle;
}

Result<bool> nothing_named(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) return false;
  if (errno == ENOENT) return true;
  return last_os_error();
}

Result<void> remove_file_if_present(const std::string& path) {
  if (unlink(path.c_str()) == 0 || errno == ENOENT) return {};
  return last_os_error();
}

Result<void> create_empty_file(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return last_os_error();
  if (close(fd) != 0) return last_os_error();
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
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) return TempFile(std::move(path), FileHandle(fd));
    if (errno != EEXIST) return last_os_error();
  }
  return Error{ErrorKind::already_exists, "could not create a unique temporary file"};
}

TempFile::TempFile(TempFile&& o) noexcept
    : path_(std::move(o.path_)), handle_(std::move(o.handle_)), committed_(o.committed_) {
  o.committed_ = true;
}

TempFile::~TempFile() {
  if (!committed_ && !path_.empty()) unlink(path_.c_str());
}

Result<void> TempFile::finish() {
  if (!handle_.valid()) return {};
  if (fsync(handle_.fd()) != 0) return last_os_error();
  FileHandle closing = std::move(handle_);
  if (close(closing.release()) != 0) return last_os_error();
  return {};
}

Result<void> TempFile::commit_replace(const std::string& target) {
  if (auto done = finish(); !done) return done;
  if (rename(path_.c_str(), target.c_str()) != 0) return last_os_error();
  committed_ = true;
  return {};
}

Result<void> TempFile::commit_no_replace(const std::string& target) {
  if (auto done = finish(); !done) return done;
  if (renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
    committed_ = true;
    return {};
  }
  if (errno != EINVAL && errno != ENOSYS) return last_os_error();
  // File systems without RENAME_NOREPLACE: link() also refuses an existing name.
  if (link(path_.c_str(), target.c_str()) != 0) return last_os_error();
  unlink(path_.c_str());
  committed_ = true;
  return {};
}

}  // namespace sorvane::platform
