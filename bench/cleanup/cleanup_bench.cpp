// The cleanup plan at scale.
//
// 1. build_cleanup_candidates on a generated scan, timed with the item list's lock held as the
//    plan holds it (everything after the build runs with no lock).
// 2. A real tree of build folders in a temporary folder: a scan, the first plan after it (every
//    build folder walked by newest_file_time), then every suggestion tracked, a new scan and a
//    plan that measures each watched suggestion again (remeasure_suggestion walks it, then the
//    disk check walks it once more). The walks are also timed on their own.
//
//   build/bin/cleanup_bench [items=5000000] [folders=30] [files=20000] [rounds=5]
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "cleanup/activity/watch_store.h"
#include "cleanup/candidates.h"
#include "cleanup/cleanup_commands.h"
#include "cleanup/disk_checks.h"
#include "cleanup/suggestions.h"
#include "scan/category.h"
#include "scan/current_scan.h"
#include "scanning/scan_command.h"

namespace {

namespace fs = std::filesystem;
using sorvane::scan::Category;
using sorvane::scan::ScanItem;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A profile-shaped scan: mostly small documents and pictures, with game libraries, caches, build
// folders, large JPEGs and large single files mixed in, so every rule of the build is exercised.
std::vector<ScanItem> generate(std::size_t count) {
  std::mt19937_64 rng(7);
  std::vector<ScanItem> items;
  items.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned pick = rng() % 100;
    std::string path = "/home/user/";
    Category cat = Category::documents;
    uint64_t size = rng() % 2'000'000;
    if (pick < 10) {
      path += "Games/steamapps/common/Game" + std::to_string(rng() % 40) + "/data/" + std::to_string(i) + ".pak";
      cat = Category::games;
    } else if (pick < 20) {
      path += "src/p" + std::to_string(rng() % 60) + "/target/debug/deps/" + std::to_string(i) + ".rlib";
      cat = Category::developer;
    } else if (pick < 25) {
      path += ".cache/Caches/app" + std::to_string(rng() % 30) + "/" + std::to_string(i);
      cat = Category::caches;
    } else if (pick < 40) {
      path += "Pictures/Trip" + std::to_string(rng() % 2000) + "/IMG_" + std::to_string(i) + ".JPG";
      cat = Category::photos;
      size = 1'000'000 + rng() % 6'000'000;
    } else if (pick < 41) {
      path += "Downloads/file" + std::to_string(i) + (i % 2 ? ".iso" : ".mkv");
      cat = i % 2 ? Category::disk_images : Category::movies_video;
      size = 50'000'000 + rng() % 900'000'000;
    } else {
      path += "Documents/Folder" + std::to_string(rng() % 5000) + "/Report " + std::to_string(i) + ".pdf";
    }
    items.push_back(ScanItem{std::move(path), size, size, false, cat});
  }
  std::sort(items.begin(), items.end(), [](const ScanItem& a, const ScanItem& b) { return a.size > b.size; });
  return items;
}

// As the application holds them: a new item list empties the last suggestions.
struct BenchState {
  sorvane::cleanup::SuggestionSlot suggestions;
  sorvane::scan::CurrentScan scan{[this] { suggestions.empty(); }};
  std::atomic<bool> cancel{false};
};

void bench_build(BenchState& state, std::size_t count, int rounds) {
  const auto started = Clock::now();
  state.scan.replace_items(generate(count));
  std::printf("generated %zu items in %.0f ms\n", count, ms_since(started));
  std::vector<double> held, cpu;
  std::size_t answered = 0;
  for (int r = 0; r < rounds; ++r) {
    auto items = state.scan.items.lock();
    const std::clock_t cpu_start = std::clock();
    const auto start = Clock::now();
    answered = sorvane::cleanup::build_cleanup_candidates(*items, "/home/user").size();
    held.push_back(ms_since(start));
    cpu.push_back(1000.0 * static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC);
  }
  std::sort(held.begin(), held.end());
  std::sort(cpu.begin(), cpu.end());
  std::printf("build_cleanup_candidates, %zu candidates: lock held median %.1f ms (min %.1f, max %.1f); cpu %.1f ms\n",
              answered, held[held.size() / 2], held.front(), held.back(), cpu[cpu.size() / 2]);
}

void make_file(const std::string& path, off_t size) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || (size > 0 && ftruncate(fd, size) != 0)) std::perror(path.c_str());
  if (fd >= 0) close(fd);
}

// Each build folder holds one sparse file that passes the size threshold and many empty files:
// the walks read every entry's metadata either way, without filling the disk.
std::string make_tree(const std::string& base, int folders, int files) {
  const std::string root = base + "/projects";
  for (int f = 0; f < folders; ++f) {
    const std::string debug = root + "/p" + std::to_string(f) + "/target/debug";
    fs::create_directories(debug + "/deps");
    make_file(debug + "/app", 150'000'000);
    for (int i = 1; i < files; ++i) make_file(debug + "/deps/o" + std::to_string(i) + ".o", 0);
  }
  return fs::canonical(root).string();
}

double timed_plan(BenchState& state, const char* name) {
  const auto start = Clock::now();
  auto plan = sorvane::cleanup::cleanup_plan(state.scan, state.suggestions, {}, false);
  const double took = ms_since(start);
  if (plan && !plan->at("warning").is_null())
    std::printf("warning: %s\n", plan->at("warning").get<std::string>().c_str());
  std::printf("%-58s %8.0f ms, %zu items\n", name, took, plan ? plan->at("items").size() : 0);
  return took;
}

void bench_disk(BenchState& state, const std::string& base, int folders, int files) {
  auto start = Clock::now();
  const std::string root = make_tree(base, folders, files);
  std::printf("made %d build folders of %d files in %.0f ms\n", folders, files, ms_since(start));
  start = Clock::now();
  if (!sorvane::scan::run_scan(state.scan, root, false, state.cancel)) std::printf("scan failed\n");
  std::printf("%-58s %8.0f ms\n", "scan", ms_since(start));
  timed_plan(state, "first plan after the scan (newest_file_time on each)");

  const auto suggestions = state.suggestions.copy();
  auto db = sorvane::cleanup::open_cleanup_db();
  if (!db) return;
  std::vector<std::string> tokens;
  for (const auto& c : suggestions) tokens.push_back(sorvane::cleanup::watch_suggestion(*db, root, c).value());

  start = Clock::now();
  for (const auto& c : suggestions) (void)sorvane::cleanup::newest_file_time(c.path);
  std::printf("%-58s %8.0f ms\n", "newest_file_time, all folders", ms_since(start));
  start = Clock::now();
  std::size_t measured = 0;
  for (std::size_t i = 0; i < suggestions.size(); ++i)
    measured += sorvane::cleanup::remeasure_suggestion(*db, suggestions[i], tokens[i]).ok() ? 1 : 0;
  if (measured != suggestions.size()) std::printf("only %zu of %zu measured\n", measured, suggestions.size());
  std::printf("%-58s %8.0f ms\n", "remeasure_suggestion, all folders", ms_since(start));

  if (!sorvane::scan::run_scan(state.scan, root, false, state.cancel)) std::printf("scan failed\n");
  timed_plan(state, "plan after a new scan, every suggestion watched");
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t items = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 5'000'000;
  const int folders = argc > 2 ? std::atoi(argv[2]) : 30;
  const int files = argc > 3 ? std::atoi(argv[3]) : 20'000;
  const int rounds = argc > 4 ? std::atoi(argv[4]) : 5;
  BenchState state;
  bench_build(state, items, rounds);
  state.scan.replace_items({});

  std::string base = (fs::temp_directory_path() / "cleanup-bench-XXXXXX").string();
  if (mkdtemp(base.data()) == nullptr) return 1;
  // The watch store lives in the bench's own data folder, never in the user's.
  setenv("XDG_DATA_HOME", (base + "/data").c_str(), 1);
  fs::create_directories(base + "/data");
  if (folders > 0 && files > 0) bench_disk(state, base, folders, files);
  std::error_code ec;
  fs::remove_all(base, ec);
  return 0;
}
