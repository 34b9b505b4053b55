/*
 * Reads, writes, creates and removes files through descriptors, and puts finished content under
 * its final name by way of a temporary file. A TempFile starts without a name where the file
 * system allows it, otherwise under a random one, and its open descriptor carries an exclusive
 * flock. A commit syncs the data, moves or links the file to the target and closes the descriptor
 * last. The sweep relies on that lock: it removes a file with a matching name only after taking
 * the lock itself.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "platform/files.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "platform/pause_testing.h"
#include "platform/posix/stale_files.h"
#include "platform/posix/stat_map.h"
#include "platform/posix/write_all.h"
#include "platform/temp_name.h"

namespace sorvane::platform {

FileHandle& FileHandle::operator=(FileHandle&& o) noexcept {
  // Without this check a self-move would close the very descriptor it is about to take over.
  if (this != &o) {
    if (fd_ >= 0) close(fd_);
    fd_ = o.release();
  }
  return *this;
}

FileHandle::~FileHandle() {
  if (fd_ >= 0) close(fd_);
}

// The empty name with AT_EMPTY_PATH asks about the open descriptor itself, so the answer holds
// even if the path now leads to another file.
Result<Metadata> FileHandle::metadata() const { return posix::stat_at(fd_, "", AT_EMPTY_PATH); }

Result<std::size_t> FileHandle::read(void* buffer, std::size_t size) const {
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return last_os_error();
  }
}

// Repeats short reads, so a result below `size` means the file ended: a 6-byte file read with size
// 10 gives 6, then 0, and returns 6.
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

Result<void> posix::write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_os_error();
    }
    // One write may take only part of the data: if 4 of 10 bytes went out, the next round offers
    // the other 6.
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Result<void> FileHandle::write_all(std::string_view data) const { return posix::write_all(fd_, data); }

// Leaves the descriptor's file position alone, so it does not disturb read(). It may return fewer
// bytes than asked, and 0 at the end of the file.
Result<std::size_t> FileHandle::read_at(void* buffer, std::size_t size, uint64_t offset) const {
  for (;;) {
    const ssize_t n = ::pread(fd_, buffer, size, static_cast<off_t>(offset));
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return last_os_error();
  }
}

void FileHandle::advise_sequential() const { posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL); }

Result<FileHandle> open_user_file(const std::string& path) {
  // O_NOFOLLOW refuses a symbolic link as the last path component, and O_NONBLOCK keeps the open
  // from hanging on a FIFO that has no writer.
  constexpr int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  int fd = open(path.c_str(), flags | O_NOATIME);
  // O_NOATIME is refused for files the caller does not own.
  if (fd < 0 && errno == EPERM) fd = open(path.c_str(), flags);
  if (fd < 0) return last_os_error();
  FileHandle handle(fd);
  // The type is checked on the open descriptor, not the path, so the name cannot be switched to
  // something else between check and use.
  auto meta = handle.metadata();
  if (!meta) return meta.error();
  if (!is_plain_file(meta->attributes)) return Error{ErrorKind::invalid_input, "not a regular file"};
  return handle;
}

// lstat does not follow links, so a dangling link counts as something named. A missing parent
// folder also gives ENOENT, hence true.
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
  // An existing file is emptied and keeps its mode; 0600 applies only to a newly created one.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return last_os_error();
  if (close(fd) != 0) return last_os_error();
  return {};
}

Result<std::string> create_private_temp_folder(std::string_view prefix) {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string folder = (base / (std::string(prefix) + "XXXXXX")).string();
  // mkdtemp overwrites the six X's in place, which is why it gets the string's own buffer, and
  // creates the folder with mode 0700.
  if (mkdtemp(folder.data()) == nullptr) return last_os_error();
  return folder;
}

Result<void> write_new_private_program(const std::string& path, std::string_view bytes) {
  // O_EXCL makes an existing name fail, a link included, so the bytes never land in a file that
  // was there before.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
  if (fd < 0) return last_os_error();
  FileHandle handle(fd);
  if (auto written = handle.write_all(bytes); !written) return written;
  // Released first so the handle's destructor does not close the number a second time; closing
  // here lets a late write error be reported.
  if (close(handle.release()) != 0) return last_os_error();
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
    // Counted while reading, so a file that grows meanwhile is still caught. With a limit of 10,
    // 10 bytes pass and an 11th fails.
    if (out.size() + *n > limit) return Error{ErrorKind::invalid_input, "file is too large"};
    out.append(buf, *n);
  }
}

namespace {

// The lock tells a sweep that the file is alive; a sweep may have removed the name between our
// open and our lock, which the link count shows.
bool lock_and_keep(int fd) {
  while (flock(fd, LOCK_EX) != 0)
    if (errno != EINTR) return false;
  struct stat st;
  return fstat(fd, &st) == 0 && st.st_nlink > 0;
}

// These errors mean O_TMPFILE is not supported; a kernel that does not know the flag sees a folder
// opened for writing and says EISDIR.
bool lacks_unnamed_files(int err) { return err == EOPNOTSUPP || err == EISDIR || err == EINVAL; }

}  // namespace

Result<TempFile> TempFile::create_in(const std::string& folder) {
  const int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (lacks_unnamed_files(errno)) return create_named_in(folder);
    return last_os_error();
  }
  FileHandle handle(fd);
  // The file has no name yet, so it is already locked by the time a sweep could find it.
  if (flock(fd, LOCK_EX) != 0) return last_os_error();
  return TempFile(folder, std::string(), std::move(handle));
}

Result<TempFile> TempFile::create_named_in(const std::string& folder) {
  // A name already taken, or a file swept before it was locked, costs one attempt and leads to a
  // fresh name.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = join_path(folder, detail::random_temp_name());
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return last_os_error();
    }
    FileHandle handle(fd);
    if (lock_and_keep(fd)) return TempFile(folder, std::move(path), std::move(handle));
  }
  return Error{ErrorKind::already_exists, "could not create a unique temporary file"};
}

TempFile::TempFile(TempFile&& o) noexcept
    : folder_(std::move(o.folder_)),
      path_(std::move(o.path_)),
      handle_(std::move(o.handle_)),
      committed_(o.committed_) {
  // Marks the source as done, so its destructor does not unlink the file that now belongs to the
  // new object.
  o.committed_ = true;
}

// The name goes while the lock is still held, so no sweep can take a later file of that name.
TempFile::~TempFile() {
  if (!committed_ && !path_.empty()) unlink(path_.c_str());
}

Result<void> TempFile::finish() {
  if (!handle_.valid()) return {};
  // Synced before the file gets its final name, so that after a crash the name does not lead to
  // content that never reached the disk.
  if (fsync(handle_.fd()) != 0) return last_os_error();
  return {};
}

Result<void> TempFile::close_handle() {
  // Moving the handle out first leaves handle_ empty whatever close returns.
  FileHandle closing = std::move(handle_);
  if (closing.valid() && close(closing.release()) != 0) return last_os_error();
  return {};
}

// linkat refuses an existing name. The /proc form needs no privilege; AT_EMPTY_PATH is for
// systems without /proc, where it needs CAP_DAC_READ_SEARCH.
Result<void> TempFile::link_as(const std::string& target) {
  const std::string self = "/proc/self/fd/" + std::to_string(handle_.fd());
  // AT_SYMLINK_FOLLOW makes linkat go through the /proc link to the open file instead of linking
  // the /proc entry itself.
  if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) return {};
  if (errno != ENOENT) return last_os_error();
  if (linkat(handle_.fd(), "", AT_FDCWD, target.c_str(), AT_EMPTY_PATH) == 0) return {};
  return last_os_error();
}

Result<void> TempFile::commit_replace(const std::string& target) {
  if (auto done = finish(); !done) return done;
  if (path_.empty()) {
    // linkat cannot replace a target, but rename can and needs a source name, so an unnamed file
    // first gets a random one. Only a name clash is retried.
    for (int attempt = 0; path_.empty(); ++attempt) {
      std::string named = join_path(folder_, detail::random_temp_name());
      auto linked = link_as(named);
      if (linked) {
        path_ = std::move(named);
      } else if (linked.error().kind != ErrorKind::already_exists || attempt == 100) {
        return linked.error();
      }
    }
  }
#ifdef SORVANE_TEST_BUILD
  testing_pause_point("temp file named");
#endif
  // Replaces the target in one step: others see the old file or the new one. On failure path_ is
  // still set, so the destructor removes the temporary file.
  if (rename(path_.c_str(), target.c_str()) != 0) return last_os_error();
  committed_ = true;
  return close_handle();
}

Result<void> TempFile::commit_no_replace(const std::string& target) {
  if (auto done = finish(); !done) return done;
  if (path_.empty()) {
    // An unnamed file needs no temporary name here, because linkat itself refuses an existing
    // target.
    if (auto linked = link_as(target); !linked) return linked;
    committed_ = true;
    return close_handle();
  }
  if (renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno != EINVAL && errno != ENOSYS) return last_os_error();
    // File systems without RENAME_NOREPLACE: link() also refuses an existing name.
    if (link(path_.c_str(), target.c_str()) != 0) return last_os_error();
    // After link() the file has two names; this drops the temporary one.
    unlink(path_.c_str());
  }
  // Set before closing: path_ no longer names this file, so the destructor must not unlink it even
  // if the close fails.
  committed_ = true;
  return close_handle();
}

namespace {

// The file is removed only if the name still leads to the file that was locked.
bool remove_if_unlocked(int dir_fd, const char* name, const std::function<bool(const struct stat&)>& accept) {
  const int fd = openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  FileHandle handle(fd);
  struct stat held, named;
  if (fstat(fd, &held) != 0 || !S_ISREG(held.st_mode) || !accept(held)) return false;
  // LOCK_NB skips a file whose owner is still alive instead of waiting for it.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) return false;
  if (fstatat(dir_fd, name, &named, AT_SYMLINK_NOFOLLOW) != 0) return false;
  // Device and inode together identify a file; a difference means the name was given to another
  // one after the open. The lock is held until after the unlink.
  if (named.st_dev != held.st_dev || named.st_ino != held.st_ino) return false;
  return unlinkat(dir_fd, name, 0) == 0;
}

}  // namespace

// `ours` filters by name before anything is opened, and `accept` then judges the opened file's
// stat. An entry that cannot be removed is passed over, and a folder that cannot be opened ends
// the call quietly.
void posix::remove_unlocked_files(const std::string& folder, const std::function<bool(std::string_view name)>& ours,
                                  const std::function<bool(const struct stat&)>& accept) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  const int dir_fd = dirfd(dir);
  while (const dirent* entry = readdir(dir))
    if (ours(entry->d_name)) (void)remove_if_unlocked(dir_fd, entry->d_name, accept);
  closedir(dir);
}

// A file is stale when nobody holds its lock.
void sweep_stale_temp_files(const std::string& folder, bool (*also_ours)(std::string_view name)) {
  // `also_ours` may be null; then only the names of temporary files count.
  posix::remove_unlocked_files(
      folder, [also_ours](std::string_view name) { return is_temp_file_name(name) || (also_ours && also_ours(name)); },
      [](const struct stat&) { return true; });
}

}  // namespace sorvane::platform
