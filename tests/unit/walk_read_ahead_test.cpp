// The walk on a file system that lists concurrently, whose folders are read ahead by the
// walker's own threads: it meets the same entries, errors and counts in the same order as the
// walk that reads each listing as it goes, holds at most ten handles, stops when cancelled, and
// wakes its threads only for work they can take.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "scan/tree_walker.h"
#include "scan/walk.h"
#include "scan/walk_testing.h"
#include "support/temp_tree.h"

namespace sorvane::scan {
namespace {

using testing::TempTree;

// The real file system behind a counter of open handles, optionally refusing chosen folders or
// failing their listings part-way, and saying it lists concurrently only when asked to. A slow
// one holds two handles through each open below the root and takes its time over every entry, so
// the readers overlap. With `apart` its listings give names and metadata apart, as the real ones
// do, so large folders are read in parts; without, each entry comes whole and a reader hands a
// folder over in batches.
class CountingFileSystem final : public platform::FileSystem {
 public:
  explicit CountingFileSystem(bool concurrent, bool slow = false, bool apart = true)
      : concurrent_(concurrent), slow_(slow), apart_(apart) {}

  void deny(const std::string& path) { denied_.insert(path); }
  // The listing of `path` fails after `listed` entries.
  void fail_listing(const std::string& path, std::size_t listed) { failing_[path] = listed; }
  std::size_t most_open() const { return most_open_.load(); }
  std::size_t open_now() const { return open_now_.load(); }
  std::size_t opened_below_root() const { return opened_below_root_.load(); }

  platform::Result<platform::Metadata> metadata(const std::string& path) override { return real_.metadata(path); }
  platform::Result<std::unique_ptr<platform::Directory>> open_directory(const std::string& path) override {
    if (denied_.count(path) != 0) return denied();
    return counted(real_.open_directory(path), path);
  }
  platform::Result<std::unique_ptr<platform::Directory>> open_child(platform::Directory& parent,
                                                                    const std::string& name,
                                                                    const std::string& path) override {
    if (denied_.count(path) != 0) return denied();
    return counted(real_.open_child(static_cast<Counted&>(parent).inner(), name, path), path);
  }
  platform::Result<std::unique_ptr<platform::Directory>> open_descendant(platform::Directory& base,
                                                                         const char* relative,
                                                                         const std::string& path) override {
    ++opened_below_root_;
    if (denied_.count(path) != 0) return denied();
    if (slow_) {
      note(open_now_ += 2);
      std::this_thread::sleep_for(std::chrono::microseconds(300));
      open_now_ -= 2;
    }
    // The real call may hold two handles while it opens one level at a time.
    return counted(real_.open_descendant(static_cast<Counted&>(base).inner(), relative, path), path, 2);
  }
  bool lists_concurrently() const override { return concurrent_; }

 private:
  class Counted final : public platform::Directory {
   public:
    Counted(std::unique_ptr<platform::Directory> inner, CountingFileSystem& fs, std::size_t fail_after)
        : inner_(std::move(inner)), fs_(fs), left_(fail_after) {}
    ~Counted() override { --fs_.open_now_; }
    std::optional<platform::FolderKey> identity() const override { return inner_->identity(); }
    void read_fields(platform::ListingFields fields) override { inner_->read_fields(fields); }
    platform::Result<std::optional<platform::DirEntry>> next() override {
      if (fs_.slow_) std::this_thread::sleep_for(std::chrono::microseconds(100));
      if (fails_now()) return failed();
      return inner_->next();
    }
    bool reads_metadata_apart() const override { return fs_.apart_ && inner_->reads_metadata_apart(); }
    platform::Result<bool> next_name(platform::DirEntry& entry) override {
      if (!fs_.apart_) return next_into(entry);
      if (fails_now()) return failed();
      return inner_->next_name(entry);
    }
    platform::Result<platform::Metadata> entry_metadata(const char* name) const override {
      if (fs_.slow_) std::this_thread::sleep_for(std::chrono::microseconds(100));
      return inner_->entry_metadata(name);
    }
    platform::Directory& inner() { return *inner_; }

   private:
    static platform::Error failed() { return platform::Error{platform::ErrorKind::io, "listing failed", 5}; }
    bool fails_now() {
      if (left_ == 0) return true;
      if (left_ != never) --left_;
      return false;
    }

    std::unique_ptr<platform::Directory> inner_;
    CountingFileSystem& fs_;
    std::size_t left_;  // entries listed before the listing fails
  };
  static constexpr std::size_t never = std::numeric_limits<std::size_t>::max();

  static platform::Error denied() { return platform::Error{platform::ErrorKind::access_denied, "denied", 13}; }

  // `while_opening` handles are counted for the moment of the open itself.
  platform::Result<std::unique_ptr<platform::Directory>> counted(
      platform::Result<std::unique_ptr<platform::Directory>> dir, const std::string& path,
      std::size_t while_opening = 1) {
    if (!dir) return dir.error();
    const std::size_t now = (open_now_ += 1);
    note(now + while_opening - 1);
    const auto failing = failing_.find(path);
    const std::size_t fail_after = failing == failing_.end() ? never : failing->second;
    return std::unique_ptr<platform::Directory>(new Counted(std::move(dir.value()), *this, fail_after));
  }
  void note(std::size_t open) {
    std::size_t seen = most_open_.load();
    while (open > seen && !most_open_.compare_exchange_weak(seen, open)) {
    }
  }

  platform::FileSystem& real_ = platform::native_file_system();
  bool concurrent_;
  bool slow_;
  bool apart_;
  std::set<std::string> denied_;
  std::map<std::string, std::size_t> failing_;
  std::atomic<std::size_t> open_now_{0};
  std::atomic<std::size_t> most_open_{0};
  std::atomic<std::size_t> opened_below_root_{0};
};

// A tree of a few hundred folders: wide ones, a chain deeper than ten, empty folders, links,
// empty files, a folder whose open is refused, and a folder of several batches with folders
// among its entries, one of them large itself.
std::string make_tree(TempTree& tree) {
  for (int i = 0; i < 700; ++i) {
    const std::string name = "big/e" + std::to_string(i);
    if (i % 97 == 5) {
      tree.sized_file(name + "/inner", static_cast<uint64_t>(i + 1));
    } else {
      tree.sized_file(name, static_cast<uint64_t>(i % 3));
    }
  }
  for (int i = 0; i < 300; ++i) tree.sized_file("big/e5/n" + std::to_string(i), 2);
  for (int a = 0; a < 12; ++a) {
    const std::string top = "w" + std::to_string(a) + "/";
    for (int b = 0; b < 15; ++b) {
      const std::string mid = top + "m" + std::to_string(b) + "/";
      tree.sized_file(mid + "f.txt", static_cast<uint64_t>(a * 100 + b + 1));
      tree.sized_file(mid + "empty.bin", 0);
      if (b % 4 == 0) tree.folder(mid + "hollow");
      if (b % 5 == 0) tree.sized_file(mid + "leaf/x.jpg", 7);
    }
  }
  std::string chain = "deep/";
  for (int level = 0; level < 16; ++level, chain += "d/") tree.sized_file(chain + "at" + std::to_string(level), 3);
  tree.symlink("w0/link", tree.path("w1"));
  tree.sized_file("refused/inside", 9);
  return tree.path("refused");
}

// Every test reads ahead with as many readers as a walk may have, whatever this machine's cores;
// their waits spin first unless a test says otherwise.
class WalkReadAhead : public ::testing::Test {
 protected:
  void SetUp() override { testing_set_read_ahead_readers(ListingReaders::most_readers); }
  void TearDown() override { testing_set_read_ahead_readers(std::nullopt); }
};

using Seen = std::tuple<std::string, bool, uint64_t, std::size_t>;

std::vector<Seen> entries(platform::FileSystem& fs, const std::string& root) {
  TreeWalker walker(fs, root, std::nullopt);
  std::vector<Seen> seen;
  while (walker.next()) {
    const uint64_t length = !walker.is_error() && walker.metadata() ? walker.metadata()->length : 0;
    seen.emplace_back(walker.path(), walker.is_error(), length, walker.depth());
  }
  return seen;
}

// The same walk, read ahead and listed as it goes.
void same_as_streaming(const TempTree& tree, const std::string& refused, CountingFileSystem& streaming,
                       CountingFileSystem& ahead) {
  const std::vector<Seen> expected = entries(streaming, tree.root());
  ASSERT_GT(expected.size(), 600u);
  EXPECT_EQ(entries(ahead, tree.root()), expected);
  EXPECT_GT(ahead.opened_below_root(), 200u);  // the folders were read ahead
  EXPECT_EQ(streaming.opened_below_root(), 0u);
  EXPECT_LE(ahead.most_open(), max_open_directories);
  EXPECT_EQ(ahead.open_now(), 0u);

  const auto a = walk_storage_in_listing_order(tree.root(), std::nullopt, no_progress(), streaming);
  const auto b = walk_storage_in_listing_order(tree.root(), std::nullopt, no_progress(), ahead);
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  ASSERT_EQ(a->items.size(), b->items.size());
  for (std::size_t i = 0; i < a->items.size(); ++i) {
    EXPECT_EQ(a->items[i].path, b->items[i].path);
    EXPECT_EQ(a->items[i].size, b->items[i].size);
  }
  EXPECT_EQ(b->errors, 1u);
  EXPECT_EQ(b->skipped, a->skipped);
  EXPECT_EQ(b->denied, std::vector<std::string>{refused});
}

TEST_F(WalkReadAhead, SameEntriesErrorsAndCountsInTheSameOrderWithinTenHandles) {
  TempTree tree;
  const std::string refused = make_tree(tree);
  for (const bool apart : {true, false}) {
    SCOPED_TRACE(apart ? "metadata apart" : "metadata with the names");
    CountingFileSystem streaming(false);
    CountingFileSystem ahead(true, false, apart);
    streaming.deny(refused);
    ahead.deny(refused);
    same_as_streaming(tree, refused, streaming, ahead);
  }
}

// A listing that fails part-way gives the entries listed before the failure, then the folder's
// error, where the walk that lists as it goes meets them: in the root, which the walker lists
// itself, in a small folder a reader lists whole, and in a large one read in parts (or in batches
// where the names come with the metadata).
TEST_F(WalkReadAhead, AListingThatFailsPartWayEndsWithTheFoldersError) {
  TempTree tree;
  make_tree(tree);
  struct Case {
    std::string folder;
    std::size_t listed;
  };
  for (const Case& c : {Case{tree.root(), 5}, Case{tree.path("w3/m2"), 1},
                        Case{tree.path("big"), ListingReaders::batch_entries + 44}}) {
    for (const bool apart : {true, false}) {
      SCOPED_TRACE(c.folder + (apart ? ", metadata apart" : ", metadata with the names"));
      CountingFileSystem streaming(false);
      CountingFileSystem ahead(true, false, apart);
      streaming.fail_listing(c.folder, c.listed);
      ahead.fail_listing(c.folder, c.listed);
      const std::vector<Seen> expected = entries(streaming, tree.root());
      std::vector<std::string> errors;
      for (const Seen& seen : expected) {
        if (std::get<1>(seen)) errors.push_back(std::get<0>(seen));
      }
      ASSERT_EQ(errors, std::vector<std::string>{c.folder});
      EXPECT_EQ(entries(ahead, tree.root()), expected);
      EXPECT_EQ(ahead.open_now(), 0u);
    }
  }
}

// Readers that overlap still share the bound: however many listings are read at once, no more
// than ten handles are ever open.
TEST_F(WalkReadAhead, OverlappingReadersStayWithinTenHandles) {
  TempTree tree;
  make_tree(tree);
  CountingFileSystem streaming(false);
  const std::vector<Seen> expected = entries(streaming, tree.root());
  for (const bool apart : {true, false}) {
    CountingFileSystem slow(true, true, apart);
    EXPECT_EQ(entries(slow, tree.root()), expected) << apart;
    EXPECT_LE(slow.most_open(), max_open_directories) << apart;
    EXPECT_GT(slow.most_open(), 5u) << apart;  // several readers were at work at once
    EXPECT_EQ(slow.open_now(), 0u) << apart;
  }
}

TEST_F(WalkReadAhead, DepthLimitsAreKept) {
  TempTree tree;
  make_tree(tree);
  for (std::size_t limit : {1u, 2u, 5u}) {
    CountingFileSystem streaming(false);
    CountingFileSystem ahead(true);
    const auto a = walk_storage_in_listing_order(tree.root(), limit, no_progress(), streaming);
    const auto b = walk_storage_in_listing_order(tree.root(), limit, no_progress(), ahead);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->items.size(), b->items.size()) << limit;
    for (std::size_t i = 0; i < a->items.size(); ++i) EXPECT_EQ(a->items[i].path, b->items[i].path);
  }
}

// Stops once the walk has met `after` entries.
class CancelAfter final : public WalkProgress {
 public:
  explicit CancelAfter(std::size_t after) : left_(after) {}
  void progress(uint64_t, uint64_t) override {}
  bool cancelled() const override {
    if (left_ == 0) return true;
    --left_;
    return false;
  }

 private:
  mutable std::size_t left_;
};

TEST_F(WalkReadAhead, CancelStopsAtTheEntryAndLeavesNoHandleOpen) {
  TempTree tree;
  make_tree(tree);
  for (std::size_t after : {0u, 1u, 30u, 400u}) {
    CountingFileSystem ahead(true);
    CancelAfter progress(after);
    const auto outcome = walk_storage(tree.root(), std::nullopt, progress, ahead);
    ASSERT_FALSE(outcome) << after;
    EXPECT_EQ(outcome.error().text, "Scan cancelled");
    EXPECT_EQ(ahead.open_now(), 0u);
    EXPECT_LE(ahead.most_open(), max_open_directories);
  }
}

// Slows the walker down at every entry, so readers stay ahead of it. At the root's first entry
// (the walk's second; the readers start when the root is listed) it also waits, a bounded while,
// until a reader has opened a folder: a loaded machine can start the readers late, and the walker
// would then read that folder itself, racing the reader it wakes for the subfolder against one
// still starting.
class SlowWalker final : public WalkProgress {
 public:
  explicit SlowWalker(const CountingFileSystem& fs) : fs_(fs) {}
  void progress(uint64_t, uint64_t) override {}
  bool cancelled() const override {
    if (++entries_ == 2) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (fs_.opened_below_root() == 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return false;
  }

 private:
  const CountingFileSystem& fs_;
  mutable int entries_ = 0;
};

// Readers and walker sleep at once when they wait (no spinning), so every wake-up shows. A reader
// is woken only for a folder or part it can take: along a chain, where each folder holds the
// next, the reader of one folder goes on with the next itself, and no other reader is woken
// (the walker is slowed and waits for the first reader, so it never reads a folder itself). The
// walker is woken only when the folder it waits for has new entries or has ended.
TEST_F(WalkReadAhead, ThreadsAreWokenOnlyForWorkTheyCanTake) {
  testing_set_read_ahead_readers(ListingReaders::most_readers, false);
  TempTree chain;
  std::string folder = "c/";
  for (int level = 0; level < 60; ++level, folder += "c/") {
    chain.sized_file(folder + "a", 1);
    chain.sized_file(folder + "b", 2);
  }
  TempTree wide;
  make_tree(wide);
  struct Case {
    const TempTree* tree;
    bool slow, apart;
    bool chain;
  };
  for (const Case c : {Case{&chain, false, true, true}, Case{&chain, false, false, true},
                       Case{&wide, true, true, false}, Case{&wide, true, false, false}}) {
    CountingFileSystem fs(true, c.slow, c.apart);
    SlowWalker slow_walker(fs);
    const ReadAheadWakeups before = testing_read_ahead_wakeups();
    const auto outcome = walk_storage(c.tree->root(), std::nullopt, c.chain ? slow_walker : no_progress(), fs);
    ASSERT_TRUE(outcome);
    const ReadAheadWakeups after = testing_read_ahead_wakeups();
    SCOPED_TRACE((c.chain ? "chain" : "wide") + std::string(c.apart ? ", metadata apart" : ""));
    EXPECT_EQ(after.walker_early - before.walker_early, 0u);
    if (c.chain) {
      EXPECT_EQ(outcome->items.size(), 120u);
      EXPECT_EQ(after.idle_readers - before.idle_readers, 0u);
    } else {
      EXPECT_GT(after.walker - before.walker, 0u);  // the slow readers kept the walker waiting
    }
  }
}

}  // namespace
}  // namespace sorvane::scan
