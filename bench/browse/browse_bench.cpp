// Browsing over a large generated scan: find_files with a query that matches nothing (every key
// read, the worst case) and expand of the root, each timed with the item list's lock held exactly
// as the commands hold it (the answer's JSON is built after the lock is let go). Searches go
// through the command's own entry point, so they use the list's search keys; the first search of
// a list, which builds them, is timed apart, as is the build alone.
//
//   build/bin/browse_bench [items=1000000] [rounds=10]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "browse/find_files.h"
#include "scan/current_scan.h"
#include "scan/preview.h"
#include "scan/search_keys.h"
#include "scan/text.h"

namespace {

using sorvane::scan::ScanItem;
using Clock = std::chrono::steady_clock;

// Paths shaped like a user's profile: a few levels of folders, ~70 bytes, every 20th with a
// non-ASCII name so the ICU path is measured too.
std::vector<ScanItem> generate(std::size_t count) {
  std::mt19937_64 rng(42);
  std::vector<ScanItem> items;
  items.reserve(count);
  const char* tops[] = {"Documents", "Pictures", "Music", "Projects", "Downloads", ".cache"};
  for (std::size_t i = 0; i < count; ++i) {
    std::string path = "/home/user/";
    path += tops[rng() % std::size(tops)];
    path += "/Folder" + std::to_string(rng() % 500) + "/Sub" + std::to_string(rng() % 40) + "/";
    path += i % 20 == 0 ? "Résumé Überblick " : "Report File ";
    path += std::to_string(i) + ".TXT";
    const uint64_t size = rng() % 1'000'000'000;
    items.push_back(ScanItem{std::move(path), size, size, false, static_cast<sorvane::scan::Category>(rng() % 11)});
  }
  std::sort(items.begin(), items.end(), [](const ScanItem& a, const ScanItem& b) { return a.size > b.size; });
  return items;
}

struct Round {
  double held_ms;  // from taking the item list's lock to letting it go
  double cpu_ms;   // processor time of the process (every thread) over the same span, which another
                   // busy process does not inflate
};

// Hands the current list back to replace_items, as a new scan would, so its search keys are gone.
void forget_keys(sorvane::scan::CurrentScan& current) {
  std::vector<ScanItem> list;
  current.items.lock()->swap(list);
  current.replace_items(std::move(list));
}

// Times `work` over the held list, `rounds` times, each after `before`, which runs untimed.
template <class F, class Before = void (*)()>
void measure(
    sorvane::scan::CurrentScan& current, const char* name, int rounds, F work, Before before = [] {}) {
  std::vector<Round> runs;
  for (int r = 0; r < rounds; ++r) {
    before();
    auto items = current.items.lock();
    const std::clock_t cpu_start = std::clock();
    const auto start = Clock::now();
    const std::size_t answered = work(*items);
    const auto done = Clock::now();
    const std::clock_t cpu_done = std::clock();
    runs.push_back({std::chrono::duration<double, std::milli>(done - start).count(),
                    1000.0 * static_cast<double>(cpu_done - cpu_start) / CLOCKS_PER_SEC});
    if (r == 0) std::printf("  %s answers %zu items\n", name, answered);
  }
  auto by = [&](double Round::*field) {
    std::vector<double> v;
    for (const Round& run : runs) v.push_back(run.*field);
    std::sort(v.begin(), v.end());
    return v;
  };
  const auto held = by(&Round::held_ms);
  const auto cpu = by(&Round::cpu_ms);
  std::printf("%-40s lock held: median %7.2f ms  min %7.2f  max %7.2f;  cpu median %7.2f ms\n", name,
              held[held.size() / 2], held.front(), held.back(), cpu[cpu.size() / 2]);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1'000'000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 10;
  sorvane::scan::CurrentScan current;
  current.replace_items(generate(count));
  std::printf("%zu items, %d rounds\n", count, rounds);
  using Items = std::vector<ScanItem>;
  // The floor of any search: every path text read once, with the same prefetching, nothing else.
  measure(current, "reading every path once (the floor)", rounds, [](const Items& items) {
    std::size_t ascii = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i + sorvane::scan::path_prefetch_distance < items.size())
        sorvane::scan::prefetch_path(items[i + sorvane::scan::path_prefetch_distance], SIZE_MAX);
      ascii += sorvane::is_ascii(items[i].path);
    }
    return ascii == items.size() ? 0 : 1;
  });
  using sorvane::browse::current_files_page;
  {
    const sorvane::scan::SearchKeys keys(*current.items.lock());
    std::printf("search keys of %zu items: %zu bytes (%.1f per item)\n", keys.size(), keys.bytes(),
                static_cast<double>(keys.bytes()) / static_cast<double>(std::max<std::size_t>(keys.size(), 1)));
  }
  // The keys built last round are freed before the clock starts.
  std::optional<sorvane::scan::SearchKeys> built;
  measure(
      current, "search keys: build alone", rounds,
      [&](const Items& items) {
        built.emplace(items);
        return built->size();
      },
      [&] { built.reset(); });
  built.reset();
  measure(
      current, "find_files, first search (keys built)", rounds,
      [&](const Items& items) {
        return current_files_page(current, items, "/home/user", std::nullopt, false, "no such file", {}, false)
            .items.size();
      },
      [&] { forget_keys(current); });
  measure(current, "find_files, ASCII query, no match", rounds, [&](const Items& items) {
    return current_files_page(current, items, "/home/user", std::nullopt, false, "no such file", {}, false)
        .items.size();
  });
  measure(current, "find_files, non-ASCII query, no match", rounds, [&](const Items& items) {
    return current_files_page(current, items, "/home/user", std::nullopt, false, "ÜBERSICHT", {}, false).items.size();
  });
  // Every key holds the query and few items pass the folder match: the hit-dense worst case.
  measure(current, "find_files, common query, narrow folder", rounds, [&](const Items& items) {
    return current_files_page(current, items, "/home/user/Music/Folder7", std::nullopt, false, "report", {}, false)
        .items.size();
  });
  // The same where fewer than a page match, so the whole list is walked.
  measure(current, "find_files, common query, tiny folder", rounds, [&](const Items& items) {
    return current_files_page(current, items, "/home/user/Music/Folder7/Sub3", std::nullopt, false, "report", {}, false)
        .items.size();
  });
  measure(current, "find_files, query, beyond the map", rounds, [&](const Items& items) {
    return current_files_page(current, items, "/home/user", std::nullopt, false, "résumé", {}, true).items.size();
  });
  // The same two searches through the per-item test, which lowers each path where it lies.
  measure(current, "find_files, per-item test (before keys)", rounds, [](const Items& items) {
    return sorvane::browse::find_files_page(items, "/home/user", std::nullopt, false, "no such file", {}, false)
        .items.size();
  });
  measure(current, "per-item test, common query, narrow folder", rounds, [](const Items& items) {
    return sorvane::browse::find_files_page(items, "/home/user/Music/Folder7", std::nullopt, false, "report", {}, false)
        .items.size();
  });
  measure(current, "per-item test, common query, tiny folder", rounds, [](const Items& items) {
    return sorvane::browse::find_files_page(items, "/home/user/Music/Folder7/Sub3", std::nullopt, false, "report", {},
                                            false)
        .items.size();
  });
  measure(current, "find_files, no query, first page", rounds, [&](const Items& items) {
    return current_files_page(current, items, "/home/user", std::nullopt, false, "", {}, false).items.size();
  });
  // The floor of expand: the part of every path that the folder match compares, read once.
  measure(current, "reading every folder prefix (expand's floor)", rounds, [](const Items& items) {
    const sorvane::scan::FolderFilter filter("/home/user", std::nullopt, false);
    std::size_t below = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i + sorvane::scan::path_prefetch_distance < items.size())
        sorvane::scan::prefetch_path(items[i + sorvane::scan::path_prefetch_distance], filter.bytes_read());
      below += filter.rest(items[i]).has_value();
    }
    return below;
  });
  measure(current, "expand of the root", rounds, [](const Items& items) {
    return sorvane::scan::preview_items(items, "/home/user", std::nullopt, false).size();
  });
  measure(current, "expand of the root, one category", rounds, [](const Items& items) {
    return sorvane::scan::preview_items(items, "/home/user", "Documents", false).size();
  });
  return 0;
}
