// The organize listing of one flat folder and the check of a plan over it, warm, each timed as
// the commands run them (the check with the session lock held for the whole check).
//
//   build/bin/organize_bench [files=100000] [rows=10000] [collisions=1000] [rounds=5]
// Generates its folder under $TMPDIR (sparse files of distinct lengths) and removes it after.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "organize/plan_check.h"
#include "organize/session.h"
#include "runtime/flags.h"

namespace {

namespace organize = sorvane::organize;
using Clock = std::chrono::steady_clock;

constexpr int sub_folders = 50;

std::string make_folder(std::size_t files) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/organize-bench-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) std::exit(1);
  for (std::size_t i = 0; i < files; ++i) {
    const std::string path = pattern + "/file" + std::to_string(i) + ".dat";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(1 + (i * 7919) % 1'000'003)) != 0) std::exit(1);
    close(fd);
  }
  // Half the planned sub-folders exist, so rows reach the read of the file's place as well.
  for (int g = 0; g < sub_folders; g += 2) std::filesystem::create_directory(pattern + "/Group" + std::to_string(g));
  return pattern;
}

// `rows` rows over the first items; each of the last `collisions` rows takes the destination of
// one earlier row (the first ones, in turn), with the letter case of the name changed.
std::vector<organize::Proposal> make_plan(const organize::OrganizeSession& s, std::size_t rows,
                                          std::size_t collisions) {
  std::vector<organize::Proposal> plan;
  for (std::size_t i = 0; i < rows && i < s.items.size(); ++i) {
    std::string name(std::filesystem::path(s.items[i].path.str()).filename());
    const std::string folder = "Group" + std::to_string(i % sub_folders);
    if (i >= rows - collisions && i >= collisions) {
      const auto& before = plan[i - (rows - collisions)];
      std::string upper = before.name;
      std::transform(upper.begin(), upper.end() - 4, upper.begin(), ::toupper);
      plan.push_back({i, before.folder, upper});
      continue;
    }
    plan.push_back({i, folder, name});
  }
  return plan;
}

template <class F>
void measure(const char* name, int rounds, F work) {
  std::vector<double> ms;
  work();  // warm-up
  for (int r = 0; r < rounds; ++r) {
    const auto start = Clock::now();
    const std::size_t answered = work();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (r == 0) std::printf("%s: %zu answered\n", name, answered);
  }
  std::sort(ms.begin(), ms.end());
  std::printf("%s: min %.1f ms, median %.1f ms over %d rounds\n", name, ms.front(), ms[ms.size() / 2], rounds);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t files = argc > 1 ? std::stoul(argv[1]) : 100'000;
  const std::size_t rows = argc > 2 ? std::stoul(argv[2]) : 10'000;
  const std::size_t collisions = argc > 3 ? std::stoul(argv[3]) : 1'000;
  const int rounds = argc > 4 ? std::stoi(argv[4]) : 5;
  const std::string folder = make_folder(files);

  measure("list_loose_files", rounds, [&] {
    auto s = organize::list_loose_files(folder, sorvane::never_cancelled);
    return s ? s->items.size() : 0;
  });

  organize::OrganizeSessionSlot slot;
  const auto stored =
      organize::store_preview(slot, organize::list_loose_files(folder, sorvane::never_cancelled).value());
  const auto plan = make_plan(stored, rows, collisions);
  measure("check_organization", rounds, [&] {
    auto held = slot.lock();
    auto issues = organize::check_proposals(*held, stored.id, plan, std::nullopt);
    return issues ? issues->size() : 0;
  });

  std::filesystem::remove_all(folder);
  return 0;
}
