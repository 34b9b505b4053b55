// The duplicate search, stage by stage: which files group, alias or are skipped, the events it
// sends and when it stops.
#include "comparison/search.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include "comparison/scope.h"
#include "comparison/search_testing.h"
#include "platform/metadata.h"
#include "support/scan_items.h"
#include "support/temp_tree.h"

namespace sorvane::comparison {
namespace {

using scan::Category;
using scan::ScanItem;
using testing::TempTree;

using testing::item_of;

std::vector<uint64_t> all_indices(const std::vector<ScanItem>& items) {
  std::vector<uint64_t> v(items.size());
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = i;
  return v;
}

struct Recorded {
  std::vector<ComparisonProgress> events;
  ProgressSink sink() {
    return [this](const ComparisonProgress& p) { events.push_back(p); };
  }
};

std::vector<uint64_t> entries(const DuplicateGroup& g) {
  std::vector<uint64_t> v;
  for (const auto& m : g) v.push_back(m.entry);
  return v;
}

// Rewrites a file's bytes in place and puts its last-write time back, so only the bytes differ.
void rewrite_keeping_time(const std::string& path, std::string_view content) {
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  const int fd = open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, content.data(), content.size(), 0), ssize_t(content.size()));
  close(fd);
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

void touch_time(const std::string& path, time_t seconds) {
  struct timespec times[2] = {{0, UTIME_OMIT}, {seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(FindDuplicates, ThreeIdenticalFilesFormOneGroupInPathOrder) {
  TempTree t;
  std::atomic<bool> cancel{false};
  const std::vector<ScanItem> items{item_of(t.file("c", "same bytes")), item_of(t.file("a", "same bytes")),
                                    item_of(t.file("other", "different!")), item_of(t.file("b", "same bytes")),
                                    item_of(t.file("lonely", "unique length"))};
  Recorded r;
  auto out = find_duplicates(items, all_indices(items), cancel, r.sink());
  ASSERT_TRUE(out);
  ASSERT_EQ(out->groups.size(), 1u);
  EXPECT_EQ(entries(out->groups[0]), (std::vector<uint64_t>{1, 3, 0}));  // a, b, c
  EXPECT_EQ(out->skipped, 0u);
  EXPECT_EQ(out->aliases, 0u);
  ASSERT_GE(r.events.size(), 3u);
  const auto& last = r.events.back();
  EXPECT_EQ(last.phase, "Ordering verified groups");
  EXPECT_EQ(last.percent, 100.0);
  EXPECT_EQ(last.files, 4u);
  EXPECT_EQ(last.total, 4u);
  EXPECT_EQ(last.groups, 1u);
  // 4 files hashed (40 bytes), then two pairs read on both sides (2 × 20 bytes).
  EXPECT_EQ(last.bytes, 80u);
  EXPECT_EQ(r.events[r.events.size() - 2].percent, 99.0);
}

TEST(FindDuplicates, NoCandidatesOrNoEqualLengthsSendExactlyThreeEvents) {
  TempTree t;
  std::atomic<bool> cancel{false};
  const std::vector<ScanItem> unequal{item_of(t.file("a", "1")), item_of(t.file("b", "22"))};
  for (const auto& items : {std::vector<ScanItem>{}, unequal}) {
    Recorded r;
    auto out = find_duplicates(items, all_indices(items), cancel, r.sink());
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->groups.empty());
    EXPECT_EQ(out->skipped + out->aliases, 0u);
    ASSERT_EQ(r.events.size(), 3u);
    const std::tuple<std::string_view, double> expected[] = {
        {"Hashing same-size files", 0.0}, {"Ordering verified groups", 99.0}, {"Ordering verified groups", 100.0}};
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(to_json(r.events[i]), (Json{{"phase", std::get<0>(expected[i])},
                                            {"files", 0},
                                            {"total", 0},
                                            {"bytes", 0},
                                            {"groups", 0},
                                            {"skipped", 0},
                                            {"percent", std::get<1>(expected[i])}}));
    }
  }
}

TEST(FindDuplicates, TwoHardLinksAndACopyGiveOneAliasAndOneGroup) {
  TempTree t;
  std::atomic<bool> cancel{false};
  const auto a = t.file("a", "content");
  ASSERT_EQ(link(a.c_str(), t.path("b").c_str()), 0);
  const std::vector<ScanItem> items{item_of(a), item_of(t.path("b")), item_of(t.file("c", "content"))};
  Recorded r;
  auto out = find_duplicates(items, all_indices(items), cancel, r.sink());
  ASSERT_TRUE(out);
  EXPECT_EQ(out->aliases, 1u);
  EXPECT_EQ(out->skipped, 0u);
  ASSERT_EQ(out->groups.size(), 1u);
  EXPECT_EQ(entries(out->groups[0]), (std::vector<uint64_t>{0, 2}));
  EXPECT_EQ(r.events.back().skipped, 1u);  // aliases show in the reported count
}

TEST(FindDuplicates, ChangesBetweenHashingAndVerifyingAreSkipped) {
  struct Case {
    const char* name;
    std::string_view changed;  // file changed after hashing
    bool keep_time;            // rewrite its bytes but put the time back
    uint64_t skipped;
    std::vector<std::vector<uint64_t>> groups;
  } cases[] = {
      // The reference fails: both other members are skipped, the reference itself is not counted.
      {"reference rewritten", "a", false, 2, {}},
      {"reference touched", "a", false, 2, {}},
      {"reference deleted", "a", false, 2, {}},
      // Equal digest but different bytes at verification time.
      {"member bytes differ", "b", true, 1, {{0, 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree t;
    std::atomic<bool> cancel{false};
    const std::vector<ScanItem> items{item_of(t.file("a", "12345")), item_of(t.file("b", "12345")),
                                      item_of(t.file("c", "12345"))};
    SearchProbe probe;
    probe.after_hashing = [&](std::span<const uint64_t>) {
      const std::string path = t.path(c.changed);
      if (std::string_view(c.name) == "reference deleted")
        std::filesystem::remove(path);
      else if (std::string_view(c.name) == "reference touched")
        touch_time(path, 1'000'000);
      else if (c.keep_time)
        rewrite_keeping_time(path, "54321");
      else
        t.file(c.changed, "54321");
    };
    auto out = find_duplicates_probed(
        items, all_indices(items), cancel, [](const ComparisonProgress&) {}, probe);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->skipped, c.skipped);
    std::vector<std::vector<uint64_t>> groups;
    for (const auto& g : out->groups) groups.push_back(entries(g));
    EXPECT_EQ(groups, c.groups);
  }
}

TEST(FindDuplicates, FilesGoneOrChangedSinceTheScanAreSkippedAndAFifoNeverHangs) {
  TempTree t;
  std::atomic<bool> cancel{false};
  std::vector<ScanItem> items{item_of(t.file("a", "12345")), item_of(t.file("b", "12345")),
                              item_of(t.file("c", "12345")), item_of(t.file("d", "12345")),
                              item_of(t.file("e", "12345"))};
  std::filesystem::remove(t.path("b"));
  t.fifo("b");         // a FIFO in a scanned file's place
  t.file("c", "123");  // shortened
  std::filesystem::remove(t.path("d"));
  auto out = find_duplicates(items, all_indices(items), cancel, [](const ComparisonProgress&) {});
  ASSERT_TRUE(out);
  EXPECT_EQ(out->skipped, 3u);
  ASSERT_EQ(out->groups.size(), 1u);
  EXPECT_EQ(entries(out->groups[0]), (std::vector<uint64_t>{0, 4}));
}

TEST(FindDuplicates, GroupsComeLongestFirstThenByReferencePath) {
  TempTree t;
  std::atomic<bool> cancel{false};
  const std::vector<ScanItem> items{
      item_of(t.file("z1", "xx")), item_of(t.file("y2", "yy")),     item_of(t.file("z2", "xx")),
      item_of(t.file("y1", "yy")), item_of(t.file("m1", "longer")), item_of(t.file("m2", "longer")),
      item_of(t.file("e1", "")),   item_of(t.file("e2", "")),
  };
  auto out = find_duplicates(items, all_indices(items), cancel, [](const ComparisonProgress&) {});
  ASSERT_TRUE(out);
  std::vector<std::vector<uint64_t>> groups;
  for (const auto& g : out->groups) groups.push_back(entries(g));
  // Empty files verify on their identities alone.
  EXPECT_EQ(groups, (std::vector<std::vector<uint64_t>>{{4, 5}, {3, 1}, {0, 2}, {6, 7}}));
}

TEST(FindDuplicates, CancelDuringALargeHashStopsWithoutReadingTheRest) {
  TempTree t;
  constexpr uint64_t size = 64ull << 20;
  for (const char* name : {"big1", "big2"}) std::filesystem::resize_file(t.file(name, ""), size);
  const std::vector<ScanItem> items{item_of(t.path("big1")), item_of(t.path("big2"))};
  std::atomic<bool> cancel{false};
  uint64_t bytes_read = 0;
  SearchProbe probe;
  probe.after_read = [&](uint64_t bytes) {
    bytes_read = bytes;
    cancel = true;
  };
  auto out = find_duplicates_probed(
      items, all_indices(items), cancel, [](const ComparisonProgress&) {}, probe);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().text, "Comparison cancelled");
  EXPECT_EQ(bytes_read, HASH_CHUNK);
  EXPECT_LT(bytes_read, size);
}

TEST(FindDuplicates, ASetCancelFlagStopsBeforeAnything) {
  std::atomic<bool> cancel{true};
  Recorded r;
  auto out = find_duplicates({}, {}, cancel, r.sink());
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().text, "Comparison cancelled");
  EXPECT_TRUE(r.events.empty());
}

TEST(FindDuplicates, PercentStaysAtOrBelow99UntilTheLastEvent) {
  TempTree t;
  std::atomic<bool> cancel{false};
  std::vector<ScanItem> items;
  for (int i = 0; i < 6; ++i) items.push_back(item_of(t.sized_file("f" + std::to_string(i), 3 << 20, 'q')));
  items.push_back(item_of(t.sized_file("g0", 1 << 20, 'r')));
  ASSERT_EQ(link(t.path("g0").c_str(), t.path("g1").c_str()), 0);
  items.push_back(item_of(t.path("g1")));
  Recorded r;
  SearchProbe probe;
  // Slow the reads so the throttle lets events through mid-run.
  probe.after_read = [](uint64_t) { usleep(3000); };
  auto out = find_duplicates_probed(items, all_indices(items), cancel, r.sink(), probe);
  ASSERT_TRUE(out);
  ASSERT_GT(r.events.size(), 3u);
  for (std::size_t i = 0; i + 1 < r.events.size(); ++i) EXPECT_LE(r.events[i].percent, 99.0);
  for (std::size_t i = 1; i < r.events.size(); ++i) {
    EXPECT_GE(r.events[i].bytes, r.events[i - 1].bytes);
    EXPECT_GE(r.events[i].files, r.events[i - 1].files);
  }
  EXPECT_EQ(r.events.back().skipped, 1u);  // g1 is an alias of g0
}

// Readers hash several large files at once while the search thread follows the first: its events
// already carry the bytes the readers have read, instead of standing still until that file ends.
TEST(FindDuplicates, EventsMoveWithTheReadersBytesWithinALargeFile) {
  if (std::thread::hardware_concurrency() < 3) GTEST_SKIP() << "needs two readers or more";
  TempTree t;
  constexpr uint64_t size = 8ull << 20;
  std::vector<ScanItem> items;
  for (int i = 0; i < 4; ++i) items.push_back(item_of(t.sized_file("f" + std::to_string(i), size, 'q')));
  std::atomic<bool> cancel{false};
  Recorded r;
  SearchProbe probe;
  probe.disk_kind = [](const std::string&) { return platform::DiskKind::solid_state; };
  // The search thread follows the first file slowly, the rest at full speed.
  probe.after_read = [&](uint64_t bytes) {
    if (bytes <= size) usleep(20000);
  };
  auto out = find_duplicates_probed(items, all_indices(items), cancel, r.sink(), probe);
  ASSERT_TRUE(out);
  double best_percent = 0;
  uint64_t best_bytes = 0;
  for (const auto& e : r.events) {
    if (e.files != 0 || e.phase != "Hashing same-size files") continue;  // still in the first file
    best_percent = std::max(best_percent, e.percent);
    best_bytes = std::max(best_bytes, e.bytes);
  }
  EXPECT_GT(best_bytes, size) << "the events followed only the first file";
  // The first file alone is 1 of the 10 units of the plan (4 hashed, 3 pairs of 2).
  EXPECT_GT(best_percent, 99.0 / 10);
  for (std::size_t i = 1; i < r.events.size(); ++i) EXPECT_GE(r.events[i].percent, r.events[i - 1].percent);
}

std::size_t open_descriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// On a rotational disk one reader reads one file after another, with three files open at most
// (a pair's two sides, then each opened again by path); elsewhere readers work side by side.
// Both find the same groups with the same counts.
TEST(FindDuplicates, ReadersFollowTheKindOfDisk) {
  TempTree t;
  constexpr uint64_t size = 1ull << 20;
  std::vector<ScanItem> items;
  for (int i = 0; i < 12; ++i) {
    items.push_back(item_of(t.sized_file("f" + std::to_string(i), size, static_cast<char>('a' + i / 3))));
  }
  const std::size_t cores = std::thread::hardware_concurrency();
  struct Case {
    platform::DiskKind disk;
    bool one_reader;
  };
  for (const Case c : {Case{platform::DiskKind::rotational, true}, Case{platform::DiskKind::solid_state, false},
                       Case{platform::DiskKind::unknown, false}}) {
    std::atomic<bool> cancel{false};
    std::size_t readers = 0;
    long most_open = 0;
    const long before = static_cast<long>(open_descriptors());
    SearchProbe probe;
    probe.disk_kind = [&](const std::string& path) {
      EXPECT_EQ(path, items.front().path);
      return c.disk;
    };
    probe.readers_started = [&](std::size_t n) { readers = n; };
    // The search thread follows slowly, so the readers run ahead of it as far as they may. The
    // files open are counted the whole time on a thread of their own: a reader may be done with
    // every file before the search thread takes its first read.
    probe.after_read = [](uint64_t) { usleep(200); };
    std::atomic<bool> searching{true};
    std::thread counter([&] {
      while (searching.load()) most_open = std::max(most_open, static_cast<long>(open_descriptors()) - before);
    });
    auto out = find_duplicates_probed(
        items, all_indices(items), cancel, [](const ComparisonProgress&) {}, probe);
    searching = false;
    counter.join();
    ASSERT_TRUE(out);
    ASSERT_EQ(out->groups.size(), 4u) << int(c.disk);
    for (const auto& group : out->groups) EXPECT_EQ(group.size(), 3u);
    EXPECT_EQ(out->skipped, 0u);
    if (c.one_reader) {
      EXPECT_EQ(readers, 1u);
      EXPECT_LE(most_open, 3);
    } else {
      EXPECT_EQ(readers, std::min<std::size_t>(12, std::clamp<std::size_t>(cores > 1 ? cores - 1 : 1, 1, 12)));
    }
  }
}

TEST(Scope, AllFilesTakesEverythingAndOtherScopesLeaveBackupsOut) {
  const ScanItem backup{"/b/IMG.jpg", 1, 1, false, Category::ios_backups};
  const ScanItem game{"/g/clip.mp4", 1, 1, false, Category::games};
  EXPECT_TRUE(matches_scope("All files", backup));
  EXPECT_TRUE(matches_scope("All files", game));
  EXPECT_FALSE(matches_scope("Photos", backup));
  for (const char* scope : {"all files", "Pictures", "", "Music"}) EXPECT_FALSE(matches_scope(scope, game)) << scope;
  // Only the name is classified: a video inside a game library is a video, and a file named
  // just "pdf" takes the whole name as its extension.
  EXPECT_TRUE(matches_scope("Videos", game));
  EXPECT_TRUE(matches_scope("Documents", ScanItem{"/x/pdf", 1, 1, false, Category::other}));
  EXPECT_TRUE(matches_scope("Photos", ScanItem{"/x/IMG.jpg", 1, 1, false, Category::other}));
  EXPECT_TRUE(matches_scope("Apple Music", ScanItem{"/x/song.mp3", 1, 1, false, Category::other}));
  EXPECT_FALSE(matches_scope("Documents", ScanItem{"/x/bad\xff.pdf", 1, 1, false, Category::other}));
  EXPECT_EQ(scope_candidates({game, backup, game}, "All files"), (std::vector<uint64_t>{0, 1, 2}));
  EXPECT_TRUE(scope_candidates({game, backup}, "photos").empty());
}

}  // namespace
}  // namespace sorvane::comparison
