// Writes the seeds of the fuzzers whose inputs the program itself makes: minidumps from its dump
// writer (a crash, its big-endian twin, one without an exception record, and dumps whose modules
// share one record) and scan cache files from its cache writer (the files, and their text).
//
//   fuzz_seeds FOLDER   (writes FOLDER/minidump/… and FOLDER/scan_cache/…)
#include <cstdio>
#include <filesystem>
#include <string>

#include "cache/index_lines.h"
#include "cache/scan_index.h"
#include "fuzz/fuzz_support.h"
#include "support/minidump_fixtures.h"

namespace {

using namespace sorvane;
namespace fs = std::filesystem;

void minidump_seeds(const fs::path& folder) {
  using testing::SharedRecord;
  fs::create_directories(folder);
  auto crash = testing::crash_dump::fixture();
  fuzz::write_file(folder / "crash.dmp", crash_reporting::write_minidump(crash));
  fuzz::write_file(folder / "crash-big-endian.dmp", crash_reporting::write_minidump(crash, true));
  crash.exception.reset();
  crash.raw_streams = {{15, "misc"}, {15, "misc again"}};
  fuzz::write_file(folder / "no-exception.dmp", crash_reporting::write_minidump(crash));
  const std::pair<SharedRecord, const char*> shared[] = {
      {SharedRecord::name, "name"}, {SharedRecord::elf_build_id, "build-id"}, {SharedRecord::pdb70, "pdb"}};
  for (const auto& [what, name] : shared) {
    fuzz::write_file(folder / (std::string("shared-") + name + ".dmp"), testing::shared_record_dump(what, 64, 2048));
    fuzz::write_file(folder / (std::string("shared-") + name + "-few.dmp"), testing::shared_record_dump(what, 3, 16));
  }
}

scan::WalkOutcome scan_of(std::string root) {
  const std::string base = root.ends_with('/') ? root.substr(0, root.size() - 1) : root;
  scan::WalkOutcome outcome;
  outcome.items = {
      {base + "/Movies/holiday.mov", 4'000'000'000, 3'999'999'000, false, scan::Category::movies_video},
      {base + "/Music/a \"live\" take\\1.flac", 40'000'000, 40'000'000, false, scan::Category::music},
      {base + "/Documents/r\xc3\xa9sum\xc3\xa9\t2024.pdf", 120'000, 118'000, false, scan::Category::documents},
      {base + "/Backups/00008030-001A/Manifest.db", 18'446'744'073'709'551'615u, 1, false, scan::Category::ios_backups},
  };
  outcome.root = std::move(root);
  outcome.skipped = 3;
  outcome.errors = 1;
  return outcome;
}

// Each seed twice: the file as the writer makes it ("\0" first) and its text ("\1" first).
void scan_cache_seeds(const fs::path& folder) {
  fs::create_directories(folder);
  const fs::path written = folder / "written";
  int n = 0;
  for (const char* root : {"/home/ana", "/"}) {
    const auto outcome = scan_of(root);
    fs::create_directories(written);
    if (!cache::save_scan_index(written.string(), outcome, 1'767'000'000)) std::exit(1);
    for (const auto& file : fs::directory_iterator(written))
      fuzz::write_file(folder / ("file-" + std::to_string(n)), std::string(1, '\0') + fuzz::read_file(file.path()));
    fs::remove_all(written);
    std::string text(1, '\1');
    cache::append_header_line(text,
                              {1'767'000'000, outcome.root, outcome.errors, outcome.skipped, outcome.items.size()});
    for (const auto& item : outcome.items) cache::append_entry_line(text, item.path, item.size, item.logical);
    fuzz::write_file(folder / ("text-" + std::to_string(n++)), text);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds FOLDER\n");
    return 2;
  }
  const fs::path folder = argv[1];
  minidump_seeds(folder / "minidump");
  scan_cache_seeds(folder / "scan_cache");
  return 0;
}
