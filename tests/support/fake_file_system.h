#pragma once
// A metadata source over the real file system that changes what chosen paths report, so tests
// can present offline or recall-on-access entries and folders that refuse to open.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/metadata.h"

namespace sorvane::testing {

class FakeFileSystem final : public platform::FileSystem {
 public:
  explicit FakeFileSystem(platform::FileSystem& real = platform::native_file_system()) : real_(real) {}

  // `path` reports these extra attribute bits (in listings and in metadata()).
  void add_attributes(const std::string& path, uint32_t bits);
  // Opening `path` as a folder fails with EACCES.
  void deny_listing(const std::string& path);
  // Reading `path`'s metadata fails with EACCES.
  void deny_metadata(const std::string& path);
  // `path` reports itself as the root of a mount.
  void mark_mount_root(const std::string& path);

  platform::Result<platform::Metadata> metadata(const std::string& path) override;
  platform::Result<std::unique_ptr<platform::Directory>> open_directory(const std::string& path) override;

  // Applies the configured changes to metadata read for `path`.
  platform::Result<platform::Metadata> adjust(const std::string& path, platform::Result<platform::Metadata> m);

 private:
  platform::FileSystem& real_;
  std::mutex mutex_;
  std::map<std::string, uint32_t> extra_;
  std::map<std::string, bool> deny_list_;
  std::map<std::string, bool> deny_meta_;
  std::map<std::string, bool> mount_roots_;
};

}  // namespace sorvane::testing
