/*
 * Serves metadata and listings from one map keyed by full path. Adding a node also appends its
 * name to its parent's children, and listings follow that order. Opening a folder copies those
 * names into a directory object, which looks each entry up again as it advances and reports its
 * own destruction, so the file system knows how many folders are open.
 */
#include "support/memory_file_system.h"

#include <cerrno>

#include "platform/os_error.h"
#include "platform/paths.h"

namespace sorvane::testing {
namespace {

class MemoryDirectory final : public platform::Directory {
 public:
  MemoryDirectory(MemoryFileSystem& fs, std::string path, std::vector<std::string> names)
      : fs_(fs), path_(std::move(path)), names_(std::move(names)) {}
  ~MemoryDirectory() override { fs_.closed(); }

  platform::Result<std::optional<platform::DirEntry>> next() override {
    if (next_ == names_.size()) return std::optional<platform::DirEntry>{};
    const std::string& name = names_[next_++];
    const std::string child = platform::join_path(path_, name);
    // Runs before the metadata is read, so a change the hook makes to the entry shows in this
    // listing. A child name without a node makes node() throw std::out_of_range.
    if (auto& hook = fs_.node(child).before_listed) hook();
    return std::optional<platform::DirEntry>(platform::DirEntry{name, fs_.metadata(child)});
  }

 private:
  MemoryFileSystem& fs_;
  std::string path_;
  std::vector<std::string> names_;
  std::size_t next_ = 0;
};

}  // namespace

MemoryFileSystem::MemoryFileSystem() = default;

MemoryFileSystem::Node& MemoryFileSystem::add(const std::string& path, Node node) {
  node.metadata.file_index = next_index_++;
  const std::string parent = platform::parent_path(path);
  // With no parent in the map the node is still found by its path, but no listing shows it.
  if (auto it = nodes_.find(parent); it != nodes_.end() && parent != path)
    it->second.children.push_back(std::string(platform::file_name(path)));
  return nodes_[path] = std::move(node);
}

MemoryFileSystem::Node& MemoryFileSystem::folder(const std::string& path, uint64_t volume) {
  Node n;
  n.metadata.attributes = platform::attr::directory;
  n.metadata.volume = volume;
  return add(path, std::move(n));
}

MemoryFileSystem::Node& MemoryFileSystem::file(const std::string& path, uint64_t length, uint32_t attributes) {
  Node n;
  n.metadata.attributes = attributes;
  n.metadata.length = length;
  n.metadata.volume = 1;
  if (attributes & platform::attr::reparse_point) n.metadata.reparse_tag = platform::reparse_tag_symlink;
  return add(path, std::move(n));
}

platform::Result<platform::Metadata> MemoryFileSystem::metadata(const std::string& path) {
  auto it = nodes_.find(path);
  if (it == nodes_.end()) return platform::os_error(ENOENT);
  return it->second.metadata;
}

platform::Result<std::unique_ptr<platform::Directory>> MemoryFileSystem::open_directory(const std::string& path) {
  auto it = nodes_.find(path);
  if (it == nodes_.end()) return platform::os_error(ENOENT);
  // Tested before the kind, so a refused file answers EACCES, not ENOTDIR.
  if (it->second.refuse_open) return platform::os_error(EACCES);
  if (!it->second.metadata.is_directory()) return platform::os_error(ENOTDIR);
  ++open_now_;
  // Keeps the peak: opening two folders and closing one leaves open_now_ at 1 and most_open_ at 2.
  most_open_ = std::max(most_open_, open_now_);
  return std::unique_ptr<platform::Directory>(new MemoryDirectory(*this, path, it->second.children));
}

}  // namespace sorvane::testing
