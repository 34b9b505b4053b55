#pragma once
// An in-memory metadata source for walk tests: listings in a fixed order, any attributes,
// devices and file indices, failing listings, and a hook run before chosen entries are listed.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/metadata.h"

namespace sorvane::testing {

class MemoryFileSystem final : public platform::FileSystem {
 public:
  struct Node {
    platform::Metadata metadata;
    std::vector<std::string> children;  // names, in listing order
    bool refuse_open = false;
    std::function<void()> before_listed;  // runs when the entry is listed
  };

  MemoryFileSystem();
  // Adds a folder or file at `path` (its parent must exist); answers the node to adjust.
  Node& folder(const std::string& path, uint64_t volume = 1);
  Node& file(const std::string& path, uint64_t length, uint32_t attributes = platform::attr::archive);
  Node& node(const std::string& path) { return nodes_.at(path); }

  platform::Result<platform::Metadata> metadata(const std::string& path) override;
  platform::Result<std::unique_ptr<platform::Directory>> open_directory(const std::string& path) override;

  std::size_t open_now() const { return open_now_; }
  std::size_t most_open() const { return most_open_; }
  void closed() { --open_now_; }

 private:
  Node& add(const std::string& path, Node node);
  std::map<std::string, Node> nodes_;
  uint64_t next_index_ = 100;
  std::size_t open_now_ = 0;
  std::size_t most_open_ = 0;
};

}  // namespace sorvane::testing
