// sorvane-dupes-bench ROOT: walks ROOT like the storage scan (plain files of non-zero length, no
// links followed, one volume), runs the real duplicate search over every file and prints one JSON
// line: the groups as lists of paths, the bytes the search read, and its skipped and alias counts.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "base/json.h"
#include "comparison/search.h"
#include "platform/metadata.h"
#include "platform/paths.h"

namespace {

using sorvane::scan::ScanItem;
namespace platform = sorvane::platform;

// Appends to `items` in the order met: the files of a folder come first, then those of its
// sub-folders, depth first. A folder that can't be opened adds nothing and the walk goes on.
void walk(const std::string& folder, uint64_t volume, std::vector<ScanItem>& items) {
  auto dir = platform::native_file_system().open_directory(folder);
  if (!dir) return;
  std::vector<std::string> folders;
  for (;;) {
    auto next = (*dir)->next();
    // A failed read ends the listing just as its end does; the files and sub-folders found so far
    // still count.
    if (!next || !*next) break;
    const auto& entry = **next;
    if (!entry.metadata) continue;
    const auto& m = *entry.metadata;
    std::string path = platform::join_path(folder, entry.name);
    if (platform::is_plain_folder(m.attributes)) {
      // A folder on another volume is dropped here, so nothing below a mount point is reached.
      if (m.volume == volume) folders.push_back(std::move(path));
    } else if (platform::is_plain_file(m.attributes) && m.length > 0) {
      items.push_back(ScanItem{std::move(path), m.length, m.length, false, sorvane::scan::Category::other});
    }
  }
  // The reader is released before the recursion, so a deep tree doesn't hold one open folder per
  // level.
  dir->reset();
  for (const auto& f : folders) walk(f, volume, items);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: sorvane-dupes-bench ROOT\n");
    return 2;
  }
  auto root = platform::canonicalize(argv[1]);
  if (!root) {
    std::fprintf(stderr, "%s\n", root.error().text.c_str());
    return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  std::vector<ScanItem> items;
  walk(*root, platform::read_metadata(*root)->volume, items);
  const auto walked = std::chrono::steady_clock::now();

  // Candidates are positions in `items`, here all of them: three files give 0, 1, 2. The groups
  // refer back by the same positions, so `items` must keep its order until the paths are read out.
  std::vector<uint64_t> candidates(items.size());
  for (std::size_t i = 0; i < candidates.size(); ++i) candidates[i] = i;
  // Never set, so the search is not cancelled from here.
  std::atomic<bool> cancel{false};
  sorvane::comparison::ComparisonProgress last;
  uint64_t events = 0;
  // Each progress call overwrites `last`, so the reported bytes are those of the final call, not a
  // sum over calls.
  auto out = sorvane::comparison::find_duplicates(items, std::move(candidates), cancel,
                                                  [&](const sorvane::comparison::ComparisonProgress& p) {
                                                    last = p;
                                                    ++events;
                                                  });
  // Taken before the JSON is built, which keeps that work out of `search_ms`.
  const auto searched = std::chrono::steady_clock::now();
  if (!out) return 1;

  sorvane::Json groups = sorvane::Json::array();
  for (const auto& g : out->groups) {
    sorvane::Json paths = sorvane::Json::array();
    for (const auto& m : g) paths.push_back(items[m.entry].path);
    groups.push_back(std::move(paths));
  }
  // Keeps fractions: a span of 2.5 ms gives 2.5, not 2.
  const auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
  sorvane::Json report = {{"files", items.size()},         {"groups", std::move(groups)},       {"bytes", last.bytes},
                          {"skipped", out->skipped},       {"aliases", out->aliases},           {"events", events},
                          {"walk_ms", ms(walked - start)}, {"search_ms", ms(searched - walked)}};
  std::printf("%s\n", sorvane::dump_json(report).c_str());
  return 0;
}
