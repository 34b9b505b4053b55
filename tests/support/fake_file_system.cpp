/*
 * Forwards file system calls to a real one and changes what comes back for configured paths. The
 * setters fill maps keyed by the exact path text, under one mutex. Direct metadata reads and the
 * entries of an opened folder both pass through adjust(), so a path reports the same changes
 * either way.
 */
#include "support/fake_file_system.h"

#include <cerrno>

#include "platform/os_error.h"
#include "platform/paths.h"

namespace sorvane::testing {
namespace {

// Holds a reference to the FakeFileSystem that opened it, which must therefore outlive the
// listing.
class FakeDirectory final : public platform::Directory {
 public:
  FakeDirectory(std::unique_ptr<platform::Directory> real, std::string path, FakeFileSystem& fs)
      : real_(std::move(real)), path_(std::move(path)), fs_(fs) {}

  platform::Result<std::optional<platform::DirEntry>> next() override {
    auto e = real_->next();
    // An error and the end of the listing go through unchanged; neither has an entry to adjust.
    if (!e || !e->has_value()) return e;
    platform::DirEntry entry = std::move(**e);
    entry.metadata = fs_.adjust(platform::join_path(path_, entry.name), std::move(entry.metadata));
    return std::optional<platform::DirEntry>(std::move(entry));
  }

 private:
  std::unique_ptr<platform::Directory> real_;
  std::string path_;
  FakeFileSystem& fs_;
};

}  // namespace

void FakeFileSystem::add_attributes(const std::string& path, uint32_t bits) {
  std::lock_guard lock(mutex_);
  // Bits add up over calls: 0x1 and then 0x4 leave 0x5.
  extra_[path] |= bits;
}

void FakeFileSystem::deny_listing(const std::string& path) {
  std::lock_guard lock(mutex_);
  deny_list_[path] = true;
}

void FakeFileSystem::deny_metadata(const std::string& path) {
  std::lock_guard lock(mutex_);
  deny_meta_[path] = true;
}

void FakeFileSystem::mark_mount_root(const std::string& path) {
  std::lock_guard lock(mutex_);
  mount_roots_[path] = true;
}

platform::Result<platform::Metadata> FakeFileSystem::adjust(const std::string& path,
                                                            platform::Result<platform::Metadata> m) {
  // The mutex is not recursive, so callers must not hold it here.
  std::lock_guard lock(mutex_);
  // Checked first, so the denial also replaces an error from the real read.
  if (deny_meta_.contains(path)) return platform::os_error(EACCES);
  if (auto it = extra_.find(path); it != extra_.end() && m) m->attributes |= it->second;
  if (m && mount_roots_.contains(path)) m->mount_root = true;
  return m;
}

platform::Result<platform::Metadata> FakeFileSystem::metadata(const std::string& path) {
  return adjust(path, real_.metadata(path));
}

platform::Result<std::unique_ptr<platform::Directory>> FakeFileSystem::open_directory(const std::string& path) {
  {
    std::lock_guard lock(mutex_);
    if (deny_list_.contains(path)) return platform::os_error(EACCES);
  }
  auto real = real_.open_directory(path);
  if (!real) return real.error();
  return std::unique_ptr<platform::Directory>(new FakeDirectory(std::move(real.value()), path, *this));
}

}  // namespace sorvane::testing
