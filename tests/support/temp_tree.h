#pragma once
// A tiny real folder tree in a fresh temporary folder, removed when the test ends.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane::testing {

class TempTree {
 public:
  TempTree();
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& root() const { return root_; }
  // root()/relative
  std::string path(std::string_view relative) const;

  // Creates the file (and its folders) holding `content`.
  std::string file(std::string_view relative, std::string_view content);
  // A file of `size` bytes, every byte `fill`.
  std::string sized_file(std::string_view relative, uint64_t size, char fill = 'x');
  std::string folder(std::string_view relative);
  std::string symlink(std::string_view relative, const std::string& target);
  std::string fifo(std::string_view relative);

 private:
  void make_parents(const std::string& path);
  std::string root_;
};

// Reads a whole file; throws when it cannot.
std::string read_text(const std::string& path);

// The names of the entries of `folder`, sorted; none when it cannot be listed.
std::vector<std::string> names_in(const std::string& folder);

}  // namespace sorvane::testing
