// The storage walk: counts, order of checks, links, placeholders, devices, handles, progress,
// cancellation, and the device-backup relabelling.
#include "scan/walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <random>
#include <thread>

#include "runtime/flags.h"
#include "scan/tree_walker.h"
#include "support/fake_file_system.h"
#include "support/memory_file_system.h"
#include "support/temp_tree.h"

namespace sorvane::scan {
namespace {

using testing::FakeFileSystem;
using testing::MemoryFileSystem;
using testing::TempTree;
namespace attr = platform::attr;

// A walk that returns an error is recorded as a test failure and yields an empty outcome, so the
// caller's later checks still run instead of reading the value of a failed result.
WalkOutcome walk(const std::string& root, platform::FileSystem& fs = platform::native_file_system(),
                 std::optional<std::size_t> depth = std::nullopt) {
  auto outcome = walk_storage(root, depth, no_progress(), fs);
  EXPECT_TRUE(outcome) << outcome.error().text;
  return outcome ? std::move(outcome.value()) : WalkOutcome{};
}

// Keeps the order of the items, so comparing with an expected list checks the order of the outcome
// as well as its contents.
std::vector<std::pair<std::string, uint64_t>> paths_and_sizes(const WalkOutcome& o) {
  std::vector<std::pair<std::string, uint64_t>> out;
  for (const auto& item : o.items) out.emplace_back(item.path, item.size);
  return out;
}

// Keeps the arguments of every call in order, so a test can check both how often the walk reported
// and which counts it gave.
class RecordingProgress final : public WalkProgress {
 public:
  void progress(uint64_t files, uint64_t bytes) override { calls.emplace_back(files, bytes); }
  std::vector<std::pair<uint64_t, uint64_t>> calls;
};

// Stops the walk once `cancel` is set.
class CancellingProgress final : public WalkProgress {
 public:
  void progress(uint64_t, uint64_t) override {}
  bool cancelled() const override { return cancel.load(); }
  // Set by the test itself, either before the walk or from a listing hook while it runs.
  std::atomic<bool> cancel{false};
};

TEST(Walk, MeasuresPlainFilesAndSkipsLinksFifosAndEmptyFiles) {
  TempTree t;
  t.sized_file("a.txt", 10);
  t.sized_file("sub/b.bin", 20);
  t.sized_file("sub/deeper/c.dat", 30);
  t.file("empty.txt", "");
  t.file("sub/empty2", "");
  t.symlink("link", t.path("a.txt"));
  t.symlink("dirlink", t.path("sub"));
  t.fifo("pipe");

  const WalkOutcome o = walk(t.root());
  // The outcome is ordered by size, largest first (30, 20, 10), which here is the reverse of the
  // order in which the files were made.
  EXPECT_EQ(paths_and_sizes(o),
            (std::vector<std::pair<std::string, uint64_t>>{
                {t.path("sub/deeper/c.dat"), 30}, {t.path("sub/b.bin"), 20}, {t.path("a.txt"), 10}}));
  // The two empty files are neither items nor skipped. Counting them as skipped would give 5.
  EXPECT_EQ(o.skipped, 3u);  // two links and the FIFO
  EXPECT_EQ(o.errors, 0u);
  EXPECT_TRUE(o.denied.empty());
  EXPECT_EQ(o.root, t.root());
  for (const auto& item : o.items) {
    EXPECT_EQ(item.logical, item.size);
    EXPECT_FALSE(item.summary);
    EXPECT_EQ(item.cat, storage_category(item.path));
  }
}

// An empty file leaves no trace in any count, at the top or in a subfolder, and a folder that
// holds only such files leaves none either.
TEST(Walk, FolderOfEmptyFilesCountsNothing) {
  TempTree t;
  t.file("e1", "");
  t.file("d/e2", "");
  const WalkOutcome o = walk(t.root());
  EXPECT_TRUE(o.items.empty());
  EXPECT_EQ(o.skipped, 0u);
  EXPECT_EQ(o.errors, 0u);
}

// An error also counts as skipped, while `denied` takes the folder that could not be listed and
// not the file whose metadata could not be read. That is why 2 errors give 4 skipped but only 1
// denied path.
TEST(Walk, DeniedFoldersUnreadableMetadataAndPlaceholdersAreCounted) {
  TempTree t;
  t.sized_file("keep.txt", 4);
  t.sized_file("locked/hidden.txt", 4);
  t.sized_file("x.txt", 4);
  t.sized_file("cloud/remote.txt", 4);
  t.sized_file("cloud/deep/remote2.txt", 4);
  t.sized_file("off.txt", 4);
  FakeFileSystem fs;
  fs.deny_listing(t.path("locked"));
  fs.deny_metadata(t.path("x.txt"));
  // Only the folder carries the attribute, not the files below it. If the walk went into it, both
  // remote files would turn up as items; instead the whole folder counts as one skipped entry.
  fs.add_attributes(t.path("cloud"), attr::recall_on_data_access);
  fs.add_attributes(t.path("off.txt"), attr::offline);

  const WalkOutcome o = walk(t.root(), fs);
  EXPECT_EQ(paths_and_sizes(o), (std::vector<std::pair<std::string, uint64_t>>{{t.path("keep.txt"), 4}}));
  EXPECT_EQ(o.errors, 2u);   // the locked folder and x.txt
  EXPECT_EQ(o.skipped, 4u);  // those two, the placeholder folder and the offline file
  EXPECT_EQ(o.denied, std::vector<std::string>{t.path("locked")});
}

// The root goes through the same checks as any entry: a file is its own single item and a link is
// skipped without being followed. A root that is missing or cannot be listed still gives an
// outcome, with the failure in its counts, which is why `walk` can be used for all four cases.
TEST(Walk, RootCases) {
  TempTree t;
  const auto file = t.sized_file("one.bin", 5);
  const auto dir = t.folder("dir");
  t.sized_file("dir/in.bin", 5);
  const auto link = t.symlink("dirlink", dir);
  const auto missing = t.path("missing");

  const WalkOutcome of_file = walk(file);
  EXPECT_EQ(paths_and_sizes(of_file), (std::vector<std::pair<std::string, uint64_t>>{{file, 5}}));
  EXPECT_EQ(of_file.skipped, 0u);

  const WalkOutcome of_link = walk(link);
  EXPECT_TRUE(of_link.items.empty());
  EXPECT_EQ(of_link.skipped, 1u);
  EXPECT_EQ(of_link.errors, 0u);

  const WalkOutcome of_missing = walk(missing);
  EXPECT_TRUE(of_missing.items.empty());
  EXPECT_EQ(of_missing.errors, 1u);
  EXPECT_EQ(of_missing.skipped, 1u);
  EXPECT_EQ(of_missing.denied, std::vector<std::string>{missing});

  FakeFileSystem fs;
  fs.deny_listing(dir);
  const WalkOutcome unlistable = walk(dir, fs);
  EXPECT_TRUE(unlistable.items.empty());
  EXPECT_EQ(unlistable.errors, 1u);
  EXPECT_EQ(unlistable.denied, std::vector<std::string>{dir});
}

// A folder with a bad name is still entered and is not counted itself; the files below it are,
// because their full paths contain the bad byte. The empty file there is dropped before the path
// is checked, so the count is 3 and not 4.
TEST(Walk, PathsThatAreNotUnicodeAreSkippedAfterTheFolderCheck) {
  TempTree t;
  t.sized_file("good.txt", 3);
  // A hex escape runs on until the first character that is not a hex digit. The dot ends it here
  // and the slash does in the folder names; a letter from a to f in that place would become part
  // of the escape.
  t.sized_file("bad\xff.txt", 3);
  t.sized_file("d\xfe/one", 3);
  t.sized_file("d\xfe/two", 3);
  t.file("d\xfe/empty", "");
  const WalkOutcome o = walk(t.root());
  EXPECT_EQ(paths_and_sizes(o), (std::vector<std::pair<std::string, uint64_t>>{{t.path("good.txt"), 3}}));
  EXPECT_EQ(o.skipped, 3u);  // the bad file and the two non-empty files below the bad folder
  EXPECT_EQ(o.errors, 0u);
}

// A trailing slash on the root stays in `root` but is not doubled in item paths: "/x/" gives
// "/x/a", not "/x//a".
TEST(Walk, RootTextIsShownAsGivenAndJoinedOnce) {
  TempTree t;
  t.sized_file("a", 1);
  const WalkOutcome o = walk(t.root() + "/");
  ASSERT_EQ(o.items.size(), 1u);
  EXPECT_EQ(o.items[0].path, t.root() + "/a");
  EXPECT_EQ(o.root, t.root() + "/");
}

// With a limit of 1 the entries directly in the root are measured, but "sub" is not descended
// into, so "sub/below" never becomes an item.
TEST(Walk, DepthLimitOneListsTheRootsEntriesOnly) {
  TempTree t;
  t.sized_file("top", 2);
  t.sized_file("sub/below", 2);
  const WalkOutcome o = walk(t.root(), platform::native_file_system(), 1);
  EXPECT_EQ(paths_and_sizes(o), (std::vector<std::pair<std::string, uint64_t>>{{t.path("top"), 2}}));
}

TEST(Walk, StaysOnTheRootsDeviceAndOutOfLoopsAndJunctions) {
  MemoryFileSystem fs;
  fs.folder("/r");
  fs.file("/r/here", 1);
  fs.folder("/r/mounted", 2);
  fs.file("/r/mounted/there", 1);
  // A bind mount of the root onto a folder below it: same device, same file index.
  auto& loop = fs.folder("/r/loop");
  // With the root's index on the root's device, the folder looks like one of its own ancestors.
  // The walk leaves it out without counting it as skipped or as an error, so `skipped` below is 2
  // and not 3.
  loop.metadata.file_index = fs.node("/r").metadata.file_index;
  fs.file("/r/loop/again", 1);
  auto& junction = fs.folder("/r/junction");
  junction.metadata.attributes |= attr::reparse_point;
  junction.metadata.reparse_tag = platform::reparse_tag_symlink;
  fs.file("/r/junction/inside", 1);

  const WalkOutcome o = walk("/r", fs);
  EXPECT_EQ(paths_and_sizes(o), (std::vector<std::pair<std::string, uint64_t>>{{"/r/here", 1}}));
  EXPECT_EQ(o.skipped, 2u);  // the junction and the folder on another device
  EXPECT_EQ(o.errors, 0u);
}

// 201 folders are one more than the list holds. Paths are kept in listing order, so d0 to d199
// stay, while d200 appears only in the two counts.
TEST(Walk, KeepsTheFirst200DeniedPathsAndCountsTheRest) {
  MemoryFileSystem fs;
  fs.folder("/r");
  for (int i = 0; i < 201; ++i) fs.folder("/r/d" + std::to_string(i)).refuse_open = true;
  const WalkOutcome o = walk("/r", fs);
  EXPECT_EQ(o.errors, 201u);
  EXPECT_EQ(o.skipped, 201u);
  ASSERT_EQ(o.denied.size(), 200u);
  EXPECT_EQ(o.denied.front(), "/r/d0");
  EXPECT_EQ(o.denied.back(), "/r/d199");
}

TEST(TreeWalker, PreOrderInListingOrderWithAtMostTenHandles) {
  MemoryFileSystem fs;
  std::string path = "/r";
  fs.folder(path);
  std::vector<std::string> expected{"/r"};
  for (int level = 0; level < 25; ++level) {
    // The folder comes before the file, so each listing is still open when the walk goes down.
    fs.folder(path + "/d");
    fs.file(path + "/f", 1);
    expected.push_back(path + "/d");
    path += "/d";
  }
  // The files come on the way back up, deepest first. `expected[level]` is the folder at that
  // depth, since entry 0 is the root; the loop body runs from 24 down to 0, so the last path added
  // is "/r/f".
  for (int level = 25; level-- > 0;) expected.push_back(expected[level] + "/f");

  TreeWalker walker(fs, "/r", std::nullopt);
  std::vector<std::string> seen;
  while (walker.next()) {
    ASSERT_FALSE(walker.is_error());
    seen.push_back(walker.path());
  }
  EXPECT_EQ(seen, expected);
  // The chain has 26 nested folders, more than may be open together, so the peak must reach the
  // limit exactly. A lower peak would mean that listings are closed sooner than needed.
  EXPECT_EQ(fs.most_open(), max_open_directories);
  // The walker is still alive here, so the handles must have been released by reaching the end of
  // the walk, not by its destructor.
  EXPECT_EQ(fs.open_now(), 0u);
}

TEST(Walk, ProgressComesBetweenEntriesAfter200MsWithTheCountsBeforeTheEntry) {
  MemoryFileSystem fs;
  fs.folder("/r");
  fs.file("/r/a", std::numeric_limits<uint64_t>::max() - 1);
  fs.file("/r/b", 5);
  // The hook delays the listing of this entry just past the 200 ms interval. The report that
  // follows therefore covers "a" and "b" but not "slow", and "c" comes too soon after it to cause
  // a second one.
  fs.file("/r/slow", 1).before_listed = [] { std::this_thread::sleep_for(std::chrono::milliseconds(210)); };
  fs.file("/r/c", 1);
  RecordingProgress progress;
  ASSERT_TRUE(walk_storage("/r", std::nullopt, progress, fs));
  // The byte total saturates instead of wrapping.
  EXPECT_EQ(progress.calls, (std::vector<std::pair<uint64_t, uint64_t>>{{2, std::numeric_limits<uint64_t>::max()}}));

  // The same tree without the delay finishes within the interval, so no report is made, not even a
  // final one.
  RecordingProgress quick;
  fs.node("/r/slow").before_listed = nullptr;
  ASSERT_TRUE(walk_storage("/r", std::nullopt, quick, fs));
  EXPECT_TRUE(quick.calls.empty());
}

TEST(Walk, CancelRequestStopsAtTheNextEntryWithNoOutcome) {
  CancellingProgress progress;
  MemoryFileSystem fs;
  fs.folder("/r");
  fs.file("/r/a", 1);
  // The request arrives while "b" is being listed, after "a" has been handled. The walk then
  // returns the error alone, and what it had gathered so far is not handed out.
  fs.file("/r/b", 1).before_listed = [&] { progress.cancel.store(true); };
  auto outcome = walk_storage("/r", std::nullopt, progress, fs);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().text, "Scan cancelled");
  EXPECT_EQ(outcome.error().kind, platform::ErrorKind::cancelled);

  CancellingProgress already;
  already.cancel.store(true);  // already set: the root entry is the first to see it
  EXPECT_FALSE(walk_storage("/r", std::nullopt, already, fs));
}

TEST(Walk, DeviceBackupFoldersAreRelabelledOnlyWhenAllThreeMarkersAreItems) {
  TempTree t;
  t.sized_file("dev1/Info.plist", 3);
  t.sized_file("dev1/Manifest.plist", 3);
  t.sized_file("dev1/Manifest.db", 3);
  t.sized_file("dev1/ab/cdef", 9);
  t.file("dev2/Info.plist", "");  // empty: not an item, so the folder is incomplete
  t.sized_file("dev2/Manifest.plist", 3);
  t.sized_file("dev2/Manifest.db", 3);
  const WalkOutcome o = walk(t.root());
  for (const auto& item : o.items) {
    const bool in_backup = item.path.starts_with(t.path("dev1/"));
    // Comparing the two conditions checks both directions: everything below dev1, including
    // "ab/cdef", must be relabelled, and nothing in dev2 may be.
    EXPECT_EQ(item.cat == Category::ios_backups, in_backup) << item.path;
  }
}

// Every item starts as `Category::other`, so a changed category can only come from the relabelling
// under test.
std::vector<ScanItem> items_at(const std::vector<std::string>& paths) {
  std::vector<ScanItem> items;
  for (const auto& p : paths) items.push_back(ScanItem{p, 1, 1, false, Category::other});
  return items;
}

TEST(DeviceBackups, MarkerExamples) {
  struct Case {
    std::vector<std::string> paths;
    std::vector<bool> relabelled;
  };
  // The first case also has a folder B2, whose name merely begins like the complete folder B and
  // must not match. The others cover an excluded parent folder in mixed case, a missing marker, a
  // marker in the wrong case, and markers with no folder in their path.
  const std::vector<Case> cases{
      {{R"(C:\B\Info.plist)", R"(C:\B\Manifest.plist)", R"(C:\B\Manifest.db)", R"(C:\B\ab\x.jpg)", R"(C:\B2\y.txt)",
        R"(C:\Other\z.jpg)"},
       {true, true, true, true, false, false}},
      {{R"(C:\ostrel.VERSIONS\B\Info.plist)", R"(C:\ostrel.VERSIONS\B\Manifest.plist)",
        R"(C:\ostrel.VERSIONS\B\Manifest.db)"},
       {false, false, false}},
      {{R"(C:\B\Info.plist)", R"(C:\B\Manifest.plist)", R"(C:\B\x.jpg)"}, {false, false, false}},
      {{R"(C:\B\Info.plist)", R"(C:\B\Manifest.plist)", R"(C:\B\manifest.db)"}, {false, false, false}},
      {{"Info.plist", "Manifest.plist", "Manifest.db"}, {false, false, false}},
  };
  for (const auto& c : cases) {
    auto items = items_at(c.paths);
    // The separator is passed in, so the Windows paths are handled the same way on whichever
    // system runs the test.
    mark_device_backups(items, '\\');
    for (std::size_t i = 0; i < items.size(); ++i) {
      EXPECT_EQ(items[i].path, c.paths[i]) << "order kept";
      EXPECT_EQ(items[i].cat == Category::ios_backups, c.relabelled[i]) << c.paths[i];
    }
  }
}

TEST(DeviceBackups, CompleteFolderRule) {
  // The number is a set of bits, and all three low ones are needed: 7 passes, while 6 lacks the
  // lowest.
  EXPECT_TRUE(is_complete_backup_folder(R"(C:\x)", 7, '\\'));
  EXPECT_FALSE(is_complete_backup_folder(R"(C:\x)", 6, '\\'));
  // The excluded name counts in any letter case and as a middle or last part of the path, but only
  // as a whole part: "Ostrel.VersionsX" does not match.
  EXPECT_FALSE(is_complete_backup_folder(R"(C:\Ostrel.Versions\x)", 7, '\\'));
  EXPECT_FALSE(is_complete_backup_folder(R"(C:\a\OSTREL.versions)", 7, '\\'));
  EXPECT_TRUE(is_complete_backup_folder(R"(C:\Ostrel.VersionsX\a)", 7, '\\'));
  // Folders come back with a closing separator, so a prefix test against "C:\a\" cannot also match
  // "C:\ab". The folder with 3 lacks one bit and is left out.
  EXPECT_EQ(backup_folder_set({{R"(C:\a)", 7}, {R"(C:\b)", 3}}, '\\'), std::vector<std::string>{R"(C:\a\)"});
}

TEST(SortScanItems, LargestFirstAndEqualSizesKeepTheirOrder) {
  auto items = items_at({"a", "b", "c", "d"});
  items[0].size = 1;
  items[1].size = 5;
  items[2].size = 1;
  items[3].size = 5;
  sort_scan_items(items);
  std::vector<std::string> order;
  for (const auto& i : items) order.push_back(i.path.str());
  EXPECT_EQ(order, (std::vector<std::string>{"b", "d", "a", "c"}));

  // The fixed seed gives the same lists on every run, so a failure can be repeated.
  std::mt19937_64 rng(7);
  // Longer lists are ordered in size classes, side by side on several threads: many sizes repeat
  // and one repeats widely, sizes spread over every order of magnitude up to the largest, or a
  // list already in order.
  enum class Sizes { repeating, spread, descending };
  for (const Sizes sizes : {Sizes::repeating, Sizes::spread, Sizes::descending}) {
    for (int count : {5000, 300000}) {
      std::vector<ScanItem> many;
      for (int i = 0; i < count; ++i) {
        // Unless replaced below, sizes run from `count` down to 1, which is already the wanted
        // order.
        uint64_t size = uint64_t(count - i);
        if (sizes == Sizes::repeating) size = i % 7 == 0 ? 4096 : rng() % 300;
        // Every thousandth size is one of the three largest values. The others are random numbers
        // shifted right by 0 to 63 bits, which spreads them over all magnitudes; a shift by 64
        // would be undefined.
        if (sizes == Sizes::spread) size = i % 1000 == 0 ? UINT64_MAX - uint64_t(i % 3) : rng() >> (rng() % 64);
        // The path holds the original position, so items of equal size can be told apart and a
        // change in their order shows in the comparison.
        many.push_back(ScanItem{std::to_string(i), size, 0, false, Category::other});
      }
      auto sorted = many;
      sort_scan_items(sorted);
      // The standard stable sort with `larger_item` serves as the reference, so the result must
      // match it among equal sizes too.
      std::stable_sort(many.begin(), many.end(), larger_item);
      EXPECT_EQ(sorted, many);
    }
  }
}

}  // namespace
}  // namespace sorvane::scan
