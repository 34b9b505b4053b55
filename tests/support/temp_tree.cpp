/*
 * Builds real files, folders, links and pipes under a uniquely named temporary folder, which the
 * destructor removes with all its contents. The creating methods turn a relative path into a full
 * one, make what folders it needs and return the full path. Failures to create something throw, so
 * a test does not go on with a partial tree.
 */
#include "support/temp_tree.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace sorvane::testing {

TempTree::TempTree() {
  std::string templ = (std::filesystem::temp_directory_path() / "sorvane-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so templ holds the real folder name afterwards.
  if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = templ;
}

TempTree::~TempTree() {
  std::error_code ec;
  // The error_code overload reports a failed removal through ec instead of throwing from a
  // destructor.
  std::filesystem::remove_all(root_, ec);
}

std::string TempTree::path(std::string_view relative) const {
  return relative.empty() ? root_ : root_ + "/" + std::string(relative);
}

void TempTree::make_parents(const std::string& p) {
  std::filesystem::create_directories(std::filesystem::path(p).parent_path());
}

std::string TempTree::file(std::string_view relative, std::string_view content) {
  const std::string p = path(relative);
  make_parents(p);
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + p);
  return p;
}

std::string TempTree::sized_file(std::string_view relative, uint64_t size, char fill) {
  const std::string p = path(relative);
  make_parents(p);
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  const std::string block(65536, fill);
  // Writes in blocks to keep memory small: 150000 bytes go out as 65536, 65536 and 18928. A size
  // of 0 skips the loop and leaves an empty file.
  for (uint64_t left = size; left > 0;) {
    const uint64_t n = std::min<uint64_t>(left, block.size());
    out.write(block.data(), static_cast<std::streamsize>(n));
    left -= n;
  }
  if (!out) throw std::runtime_error("cannot write " + p);
  return p;
}

std::string TempTree::folder(std::string_view relative) {
  const std::string p = path(relative);
  std::filesystem::create_directories(p);
  return p;
}

std::string TempTree::symlink(std::string_view relative, const std::string& target) {
  const std::string p = path(relative);
  make_parents(p);
  // The target is stored as given and need not exist; a relative one resolves from the link's own
  // folder.
  std::filesystem::create_symlink(target, p);
  return p;
}

std::string TempTree::fifo(std::string_view relative) {
  const std::string p = path(relative);
  make_parents(p);
  if (mkfifo(p.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
  return p;
}

std::string read_text(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p);
  std::stringstream s;
  // An empty file sets the stream's failbit here, but str() still gives an empty text.
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
  // Directory iteration has no specified order, so sorting makes results comparable.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace sorvane::testing
