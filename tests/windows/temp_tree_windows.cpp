// The fixture tree on Windows: a fresh folder under the temporary folder, its root in the
// canonical form the platform gives (as a canonical root is on Linux), paths written with
// backslashes.
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "platform/paths.h"
#include "platform/win32/wide.h"
#include "support/temp_tree.h"

namespace sorvane::testing {
namespace {

namespace fs = std::filesystem;

// The bytes go through u8string because a path built straight from a narrow string would be read
// in the process's code page on Windows, which garbles names outside ASCII.
fs::path native(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

}  // namespace

TempTree::TempTree() {
  std::random_device seed;
  std::mt19937_64 rng(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    // create_directory answers false when the name is already taken, and the loop then draws
    // another number, up to 100 times. Other failures, such as a missing parent, throw from the
    // call itself.
    const fs::path candidate = fs::temp_directory_path() / ("sorvane-test-" + std::to_string(rng() % 1000000000));
    if (fs::create_directory(candidate)) {
      const std::u8string text = candidate.u8string();
      // This has to follow the creation, since canonicalize fails for a path that does not exist.
      auto canonical = platform::canonicalize(std::string(text.begin(), text.end()));
      if (!canonical) throw std::runtime_error("cannot make the temporary folder canonical: " + canonical.error().text);
      root_ = *canonical;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempTree::~TempTree() {
  std::error_code ec;
  // The error_code overload keeps a failed removal, such as one of a file still held open, from
  // throwing out of the destructor; what could not be removed then stays on disk.
  fs::remove_all(native(root_), ec);
}

// Only builds the name and touches nothing on disk. Slashes are turned because the root is in the
// extended-length form, in which Windows does not take "/" as a separator: "a/b" gives root\a\b.
std::string TempTree::path(std::string_view relative) const {
  if (relative.empty()) return root_;
  std::string out = root_ + "\\";
  for (char c : relative) out.push_back(c == '/' ? '\\' : c);
  return out;
}

void TempTree::make_parents(const std::string& p) { fs::create_directories(native(p).parent_path()); }

std::string TempTree::file(std::string_view relative, std::string_view content) {
  const std::string p = path(relative);
  make_parents(p);
  std::ofstream out(native(p), std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + p);
  return p;
}

std::string TempTree::sized_file(std::string_view relative, uint64_t size, char fill) {
  const std::string p = path(relative);
  make_parents(p);
  std::ofstream out(native(p), std::ios::binary | std::ios::trunc);
  const std::string block(65536, fill);
  // Written in blocks of 64 KiB, so a large file needs little memory: 70000 bytes go out as 65536
  // and then 4464. Size 0 skips the loop and leaves an empty file.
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
  fs::create_directories(native(p));
  return p;
}

std::string TempTree::symlink(std::string_view relative, const std::string& target) {
  const std::string p = path(relative);
  make_parents(p);
  fs::create_symlink(native(target), native(p));
  return p;
}

std::string TempTree::fifo(std::string_view) { throw std::runtime_error("Windows has no FIFOs in the file system"); }

std::string read_text(const std::string& p) {
  // Binary mode returns the bytes as stored, with no change of line ends, so callers can compare
  // the content exactly.
  std::ifstream in(native(p), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Listed with the platform's own conversions, so every name comes back as the platform lists it
// (a lone surrogate in its three-byte form).
std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(platform::win32::native_path(platform::join_path(folder, "*")).c_str(), &found);
  // A folder that cannot be searched gives an empty list, the same answer as an empty folder.
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    std::string name = platform::win32::narrow(found.cFileName);
    if (name != "." && name != "..") names.push_back(std::move(name));
  } while (FindNextFileW(search, &found));
  FindClose(search);
  // Sorted by bytes, since the order of the search depends on the file system; expected lists must
  // be in the same order.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace sorvane::testing
