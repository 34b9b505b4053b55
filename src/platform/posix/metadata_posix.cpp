// Metadata and listing on POSIX: statx/lstat semantics mapped onto the Windows attribute model.
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>

#include "platform/metadata.h"
#include "platform/os_error.h"
#include "platform/posix/stat_map.h"

namespace sorvane::platform {

std::string os_error_text(int code) {
  char buf[256];
  // GNU strerror_r returns the message pointer, which may or may not be buf.
  const char* msg = strerror_r(code, buf, sizeof buf);
  return std::string(msg) + " (os error " + std::to_string(code) + ")";
}

Error os_error(int code) {
  ErrorKind kind = ErrorKind::other;
  switch (code) {
    case ENOENT:
    case ENOTDIR:
      kind = ErrorKind::not_found;
      break;
    case EACCES:
    case EPERM:
      kind = ErrorKind::access_denied;
      break;
    case EBUSY:
    case ETXTBSY:
      kind = ErrorKind::in_use;
      break;
    case EEXIST:
    case ENOTEMPTY:
      kind = ErrorKind::already_exists;
      break;
    case EINVAL:
    case ENAMETOOLONG:
    case ELOOP:
      kind = ErrorKind::invalid_input;
      break;
    case EIO:
      kind = ErrorKind::io;
      break;
    default:
      break;
  }
  return Error{kind, os_error_text(code), code};
}

namespace posix {

Metadata metadata_from_statx(const struct statx& st, ListingFields fields) {
  Metadata m;
  const mode_t mode = st.stx_mode;
  if (S_ISDIR(mode)) {
    m.attributes = attr::directory;
  } else if (S_ISLNK(mode)) {
    m.attributes = attr::reparse_point;
    m.reparse_tag = reparse_tag_symlink;
  } else if (S_ISREG(mode)) {
    m.attributes = attr::archive;
  } else {
    // FIFOs, sockets and devices: reading one could block or have side effects.
    m.attributes = attr::offline;
  }
  m.length = S_ISREG(mode) ? st.stx_size : 0;
  m.volume = makedev(st.stx_dev_major, st.stx_dev_minor);
  m.file_index = st.stx_ino;
  m.mount_root = S_ISDIR(mode) && (st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
                 (st.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  // The kernel fills in more than a walk asks for; converting it would cost every entry.
  if (fields == ListingFields::walk) return m;
  if (S_ISREG(mode) && (st.stx_mask & STATX_MODE) != 0 && (mode & S_IWUSR) == 0) m.attributes |= attr::read_only;
  if (st.stx_mask & STATX_NLINK) m.links = st.stx_nlink;
  if (st.stx_mask & STATX_MTIME) m.last_write = filetime_from_unix(st.stx_mtime.tv_sec, st.stx_mtime.tv_nsec);
  if (st.stx_mask & STATX_ATIME) m.last_access = filetime_from_unix(st.stx_atime.tv_sec, st.stx_atime.tv_nsec);
  if (st.stx_mask & STATX_BTIME) m.creation = filetime_from_unix(st.stx_btime.tv_sec, st.stx_btime.tv_nsec);
  return m;
}

Metadata listed_link(uint64_t file_index) {
  Metadata m;
  m.attributes = attr::reparse_point;
  m.reparse_tag = reparse_tag_symlink;
  m.file_index = file_index;
  return m;
}

// A walk looks at the type, the length and the file index; the device and the attribute bits
// (the mount root among them) always come.
Result<Metadata> stat_at(int dirfd, const char* path, int extra_flags, ListingFields fields) {
  const unsigned mask =
      fields == ListingFields::walk ? STATX_TYPE | STATX_SIZE | STATX_INO : STATX_BASIC_STATS | STATX_BTIME;
  struct statx st;
  if (statx(dirfd, path, AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT | extra_flags, mask, &st) != 0)
    return last_os_error();
  return metadata_from_statx(st, fields);
}

}  // namespace posix

namespace {

// Read with getdents64 into a buffer of its own: a DIR stream would cost a status read and two
// descriptor-flag calls at every open, for nothing a listing uses.
class PosixDirectory final : public Directory {
 public:
  explicit PosixDirectory(int fd) : fd_(fd) {}
  ~PosixDirectory() override { close(fd_); }

  int fd() const { return fd_; }

  std::optional<FolderKey> identity() const override {
    struct stat st;
    if (fstat(fd_, &st) != 0) return FolderKey{};
    return FolderKey{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  }

  void read_fields(ListingFields fields) override { fields_ = fields; }

  Result<std::optional<DirEntry>> next() override {
    DirEntry entry;
    auto listed = next_into(entry);
    if (!listed) return listed.error();
    if (!listed.value()) return std::optional<DirEntry>{};
    return std::optional<DirEntry>{std::move(entry)};
  }

  Result<bool> next_into(DirEntry& entry) override {
    auto listed = next_name(entry);
    if (listed && listed.value() && !entry.metadata) entry.metadata = entry_metadata(entry.name.c_str());
    return listed;
  }

  bool reads_metadata_apart() const override { return true; }

  Result<bool> next_name(DirEntry& entry) override {
    for (;;) {
      if (at_ == filled_) {
        if (auto more = refill(); !more || !more.value()) return more;
      }
      const auto* e = reinterpret_cast<const struct dirent64*>(buffer_.get() + at_);
      at_ += e->d_reclen;
      if (is_dot_or_dot_dot(e->d_name)) continue;
      entry.name.assign(e->d_name);
      // A walk reads nothing of a link but that it is one, which its listing tells.
      if (fields_ == ListingFields::walk && e->d_type == DT_LNK) {
        entry.metadata = posix::listed_link(e->d_ino);
      } else {
        entry.metadata = Error{};
      }
      return true;
    }
  }

  Result<Metadata> entry_metadata(const char* name) const override { return posix::stat_at(fd_, name, 0, fields_); }

 private:
  static constexpr std::size_t buffer_size = 32 * 1024;

  static bool is_dot_or_dot_dot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
  }

  // False at the end of the listing.
  Result<bool> refill() {
    if (done_) return false;
    if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(buffer_size);
    const ssize_t n = getdents64(fd_, buffer_.get(), buffer_size);
    if (n < 0) return last_os_error();
    at_ = 0;
    filled_ = static_cast<std::size_t>(n);
    done_ = n == 0;
    return !done_;
  }

  int fd_;
  ListingFields fields_ = ListingFields::all;
  std::unique_ptr<char[]> buffer_;
  std::size_t at_ = 0, filled_ = 0;
  bool done_ = false;
};

class NativeFileSystem final : public FileSystem {
 public:
  Result<Metadata> metadata(const std::string& path) override { return posix::stat_at(AT_FDCWD, path.c_str(), 0); }

  Result<std::unique_ptr<Directory>> open_directory(const std::string& path) override {
    return open_at(AT_FDCWD, path.c_str());
  }

  Result<std::unique_ptr<Directory>> open_child(Directory& parent, const std::string& name,
                                                const std::string& path) override {
    if (auto* native = dynamic_cast<PosixDirectory*>(&parent)) return open_at(native->fd(), name.c_str());
    return open_directory(path);
  }

  Result<std::unique_ptr<Directory>> open_descendant(Directory& base, const char* relative,
                                                     const std::string& path) override {
    auto* native = dynamic_cast<PosixDirectory*>(&base);
    if (native == nullptr) return open_directory(path);
    if (*relative == '\0') return os_error(EINVAL);
    if (std::strlen(relative) < PATH_MAX) {
      auto opened = open_beneath(native->fd(), relative);
      if (opened || !resolves_step_by_step(opened.error().os_code)) return opened;
    }
    return open_step_by_step(*native, relative);
  }

  bool lists_concurrently() const override { return true; }

 private:
  // One lookup for the whole relative path: the kernel refuses any link on the way and any
  // crossing onto another mount, which the walk never enters either.
  static Result<std::unique_ptr<Directory>> open_beneath(int dirfd, const char* relative) {
    struct open_how how {};
    how.flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_NO_XDEV | RESOLVE_BENEATH;
    const long fd = syscall(SYS_openat2, dirfd, relative, &how, sizeof how);
    if (fd < 0) return last_os_error();
    return wrap(static_cast<int>(fd));
  }

  // Kernels without openat2, a lookup raced by a rename, and paths past the lookup's limit.
  static bool resolves_step_by_step(int code) { return code == ENOSYS || code == EAGAIN || code == ENAMETOOLONG; }

  // Holds at most two handles at a time.
  static Result<std::unique_ptr<Directory>> open_step_by_step(PosixDirectory& base, std::string_view relative) {
    std::unique_ptr<Directory> held;
    for (std::size_t start = 0; start < relative.size();) {
      const std::size_t end = std::min(relative.find('/', start), relative.size());
      const int at = held ? static_cast<PosixDirectory&>(*held).fd() : base.fd();
      auto next = open_at(at, std::string(relative.substr(start, end - start)).c_str());
      if (!next) return next.error();
      held = std::move(next.value());
      start = end + 1;
    }
    return held;
  }

  // O_NOFOLLOW refuses a link in the last component; relative to an open parent, that is the
  // only component there is.
  static Result<std::unique_ptr<Directory>> open_at(int dirfd, const char* path) {
    const int fd = openat(dirfd, path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return last_os_error();
    return wrap(fd);
  }

  // The handle is closed when there is no memory for its object.
  static Result<std::unique_ptr<Directory>> wrap(int fd) {
    auto* made = new (std::nothrow) PosixDirectory(fd);
    if (made == nullptr) {
      close(fd);
      throw std::bad_alloc();
    }
    return std::unique_ptr<Directory>(made);
  }
};

}  // namespace

FileSystem& native_file_system() {
  static NativeFileSystem fs;
  return fs;
}

Result<Metadata> read_metadata(const std::string& path) { return native_file_system().metadata(path); }

}  // namespace sorvane::platform
