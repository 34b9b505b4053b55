// The guarded opener on Linux: the path checks of the attribute model, then one open that cannot
// be redirected by a link or stalled by a FIFO or device that appeared after the checks.
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string_view>

#include "platform/identity.h"
#include "platform/identity_testing.h"
#include "platform/os_error.h"
#include "platform/posix/stat_map.h"

namespace sorvane::platform {
namespace {

constexpr int read_flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

std::atomic<bool> openat2_enabled{true};

bool has_dot_dot_component(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

// Nearest ancestor first, up to and including the root "/".
bool ancestors_are_plain(std::string_view path, FileSystem& fs) {
  std::size_t cut = path.size();
  while (cut > 0) {
    cut = path.rfind('/', cut - 1);
    if (cut == std::string_view::npos) return false;
    const std::string ancestor(cut == 0 ? std::string_view("/") : path.substr(0, cut));
    auto meta = fs.metadata(ancestor);
    if (!meta || is_link_or_placeholder(meta->attributes)) return false;
    if (cut == 0) return true;
  }
  return false;
}

// O_NOATIME is refused (EPERM) on files the caller does not own; the open is retried without it.
int open_with_noatime(int dirfd, const char* name, int flags) {
  int fd = openat(dirfd, name, flags | O_NOATIME);
  if (fd < 0 && errno == EPERM) fd = openat(dirfd, name, flags);
  return fd;
}

// One kernel walk of the whole path that refuses every symbolic link on the way (and the magic
// links of /proc). -1 with errno ENOSYS when the kernel has no openat2.
int open_resolving_no_links(const std::string& path) {
  if (!openat2_enabled.load(std::memory_order_relaxed)) {
    errno = ENOSYS;
    return -1;
  }
  open_how how{};
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  how.flags = read_flags | O_NOATIME;
  int fd = static_cast<int>(syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how));
  if (fd < 0 && errno == EPERM) {
    how.flags = read_flags;
    fd = static_cast<int>(syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how));
  }
  return fd;
}

// Without openat2: descend one folder at a time, each opened with O_NOFOLLOW, and open the file
// relative to its parent's handle, so no component can be a link at the moment it is used.
int open_component_by_component(const std::string& path) {
  int dir = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return -1;
  std::size_t start = 1;
  for (;;) {
    std::size_t end = path.find('/', start);
    const bool last = end == std::string::npos;
    if (last) end = path.size();
    const std::string name = path.substr(start, end - start);
    int next;
    if (last) {
      next = open_with_noatime(dir, name.c_str(), read_flags);
    } else if (name.empty() || name == ".") {
      start = end + 1;
      continue;
    } else {
      next = openat(dir, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    const int saved = errno;
    close(dir);
    errno = saved;
    if (next < 0 || last) return next;
    dir = next;
    start = end + 1;
  }
}

int open_without_links(const std::string& path) {
  const int fd = open_resolving_no_links(path);
  if (fd >= 0 || (errno != ENOSYS && errno != E2BIG)) return fd;
  return open_component_by_component(path);
}

}  // namespace

namespace detail {
#ifdef SORVANE_TEST_BUILD
void set_openat2_enabled(bool enabled) { openat2_enabled.store(enabled, std::memory_order_relaxed); }
#endif
}  // namespace detail

namespace {

// The open file's own metadata. Kernels since 6.11 take a null path with AT_EMPTY_PATH, which
// spares copying and freeing an empty path name on every call; older ones need "".
Result<Metadata> handle_metadata(const FileHandle& handle) {
  static std::atomic<bool> null_path_works{true};
  if (null_path_works.load(std::memory_order_relaxed)) {
    struct statx st;
    // Through syscall(): the C library declares the path argument non-null.
    if (syscall(SYS_statx, handle.fd(), nullptr, AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS, &st) == 0)
      return posix::metadata_from_statx(st);
    if (errno != EFAULT && errno != EINVAL) return last_os_error();
    null_path_works.store(false, std::memory_order_relaxed);
  }
  return handle.metadata();
}

}  // namespace

std::optional<FileIdentity> handle_identity(const FileHandle& handle, uint64_t expected_length) {
  auto meta = handle_metadata(handle);
  if (!meta) return std::nullopt;
  if (!is_plain_file(meta->attributes)) return std::nullopt;
  if (meta->length != expected_length) return std::nullopt;
  if (meta->file_index == 0) return std::nullopt;
  // A file unlinked while open stays readable through the handle; it is no longer the file
  // that its path names, so it has no identity.
  if (meta->links == 0) return std::nullopt;
  return FileIdentity{meta->volume, meta->file_index, meta->last_write.ticks};
}

std::optional<OpenedEntry> open_entry(const std::string& path, uint64_t expected_length, FileSystem& fs) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  if (has_dot_dot_component(path)) return std::nullopt;
  // On the real file system the open below refuses a link in any ancestor itself, at the moment
  // of the open, and every other ancestor state the attribute model can show here (a folder that
  // cannot be read) fails the open too; only a metadata source that presents placeholders needs
  // the ancestors read one by one. This saves reading every folder of a deep path per open.
  if (&fs != &native_file_system() && !ancestors_are_plain(path, fs)) return std::nullopt;

  auto meta = fs.metadata(path);
  if (!meta || !is_plain_file(meta->attributes) || meta->length != expected_length) return std::nullopt;

  const int fd = open_without_links(path);
  if (fd < 0) return std::nullopt;
  FileHandle handle(fd);
  auto identity = handle_identity(handle, meta->length);
  if (!identity || identity->modified != meta->last_write.ticks) return std::nullopt;
  return OpenedEntry{std::move(handle), *identity};
}

}  // namespace sorvane::platform
