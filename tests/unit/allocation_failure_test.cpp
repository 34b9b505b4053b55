// What a failed allocation costs: the operation it happened in, never the process. Each sweep
// fails the first, the second, ... allocation of one operation in turn, on whichever thread makes
// it, until a run no longer reaches the failure; every run must end in an answer or an error,
// and the same operation must then work again.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "cache/scan_index.h"
#include "comparison/search.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "runtime/dispatch.h"
#include "runtime/flags.h"
#include "runtime/pools.h"
#include "scan/current_scan.h"
#include "scan/walk.h"
#include "support/failing_allocation.h"
#include "support/scan_items.h"
#include "support/temp_tree.h"

namespace sorvane {
namespace {

using testing::FailingAllocation;
using testing::TempTree;

// Runs `operation` with its n-th allocation failing for n = 1, 2, ... until a run does not reach
// the failure; `check` looks at each run that did. `operation` itself allocates nothing of its
// own (`prepare` runs before it, unarmed). Answers the number of failures made.
std::size_t sweep_failures(
    const std::function<void()>& operation, const std::function<void()>& check,
    const std::function<void()>& prepare = [] {}) {
  for (uint64_t n = 1;; ++n) {
    prepare();
    bool failed = false;
    {
      FailingAllocation failing(n);
      operation();
      failed = failing.failed();
    }
    if (!failed) return n - 1;
    check();
    if (::testing::Test::HasFatalFailure()) return n;
  }
}

// The answers one request got, stored without allocating (room for four is made beforehand).
class Answers {
 public:
  Answers() { got_.reserve(4); }
  Reply reply() {
    return [this](Answer a) {
      std::lock_guard lock(mutex_);
      got_.push_back(std::move(a));
      changed_.notify_all();
    };
  }
  // Waits up to 20 s for the first answer.
  bool wait() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return !got_.empty(); });
  }
  std::vector<Answer> taken() {
    std::lock_guard lock(mutex_);
    return std::move(got_);
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Answer> got_;
};

bool is_failed_task_text(const std::string& text) {
  return text.starts_with("task ") && text.find(" panicked") != std::string::npos;
}

const std::string long_root = "/a root path long enough that copying it allocates";

// Commands whose work goes through the runtime's own steps: a blocking task, a read of the
// current root under its lock, a long operation's flag. Their arguments and answers are texts,
// whose JSON frees without allocating.
CommandRows sweep_rows(scan::CurrentScan& scan) {
  const auto blocking = [](const ArgReader&) -> Work {
    return [](CommandContext&) {
      auto done = run_blocking([] { return std::string(long_root); });
      if (!done) return Answer::fail(done.error().text);
      return Answer::ok(*done);
    };
  };
  const auto root = [&scan](const ArgReader&) -> Work {
    return [&scan](CommandContext&) {
      auto done = run_blocking([&] { return scan.current_root(); });
      if (!done) return Answer::fail(done.error().text);
      return Answer::ok(done->value_or(""));
    };
  };
  return {{"blocking", Run::task, blocking}, {"root", Run::task, root}, {"long", Run::long_op, blocking}};
}

// Every failure in a request's way (queueing it, decoding, the blocking task, the lock, the
// answer's text, the reply) costs that request one answer: the failed task's text, or the
// answer when the failure was got over. The next request is answered as if none had happened.
TEST(AllocationFailure, EveryRequestIsAnsweredOnceAndTheNextOneNormally) {
  start_pools();
  platform::ScriptedDialogs dialogs;
  OperationFlags flags;
  scan::CurrentScan scan;
  scan.set_root(long_root);
  Dispatcher d(sweep_rows(scan), dialogs, flags);
  for (const char* name : {"blocking", "root", "long"}) {
    SCOPED_TRACE(name);
    std::vector<std::unique_ptr<Answers>> runs;
    bool answered = true;
    const std::size_t failures = sweep_failures(
        [&] {
          (void)d.invoke(name, Json(), runs.back()->reply());
          answered = answered && runs.back()->wait();
        },
        [&] {
          Answers again;
          ASSERT_TRUE(d.invoke(name, Json(), again.reply()));
          ASSERT_TRUE(again.wait());
          const auto next = again.taken();
          ASSERT_EQ(next.size(), 1u);
          ASSERT_TRUE(next[0].is_ok()) << next[0].error();
          EXPECT_EQ(next[0].value(), long_root);
          EXPECT_FALSE(flags.operation_running.load());
        },
        [&] { runs.push_back(std::make_unique<Answers>()); });
    EXPECT_TRUE(answered) << "a request went unanswered";
    EXPECT_GT(failures, 5u);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // room for a second answer
    for (std::size_t run = 0; run + 1 < runs.size(); ++run) {
      const auto got = runs[run]->taken();
      ASSERT_EQ(got.size(), 1u) << "run " << run + 1;
      EXPECT_TRUE(got[0].is_ok() || is_failed_task_text(got[0].error())) << got[0].error();
    }
  }
}

// The real file system, except that listing any folder below the root fails for want of memory;
// listed concurrently, so the walk's own reader threads meet the failure.
class ListingsOutOfMemory final : public platform::FileSystem {
 public:
  explicit ListingsOutOfMemory(std::string root) : root_(std::move(root)) {}
  platform::Result<platform::Metadata> metadata(const std::string& path) override { return real_.metadata(path); }
  platform::Result<std::unique_ptr<platform::Directory>> open_directory(const std::string& path) override {
    return wrapped(real_.open_directory(path), path);
  }
  platform::Result<std::unique_ptr<platform::Directory>> open_descendant(platform::Directory& base,
                                                                         const char* relative,
                                                                         const std::string& path) override {
    return wrapped(real_.open_descendant(static_cast<Listing&>(base).inner(), relative, path), path);
  }
  bool lists_concurrently() const override { return true; }

 private:
  class Listing final : public platform::Directory {
   public:
    Listing(std::unique_ptr<platform::Directory> inner, bool fails) : inner_(std::move(inner)), fails_(fails) {}
    std::optional<platform::FolderKey> identity() const override { return inner_->identity(); }
    platform::Result<std::optional<platform::DirEntry>> next() override {
      if (fails_) throw std::bad_alloc();
      return inner_->next();
    }
    platform::Directory& inner() { return *inner_; }

   private:
    std::unique_ptr<platform::Directory> inner_;
    bool fails_;
  };

  platform::Result<std::unique_ptr<platform::Directory>> wrapped(
      platform::Result<std::unique_ptr<platform::Directory>> dir, const std::string& path) {
    if (!dir) return dir.error();
    return std::unique_ptr<platform::Directory>(new Listing(std::move(dir.value()), path != root_));
  }

  std::string root_;
  platform::FileSystem& real_ = platform::native_file_system();
};

// The failure reaches the walk's caller, whichever thread read the folder, once every reader
// has stopped.
TEST(AllocationFailure, AListingThatRunsOutOfMemoryFailsTheWalk) {
  TempTree tree;
  for (int i = 0; i < 24; ++i) tree.sized_file("f" + std::to_string(i) + "/x/y.bin", 10);
  ListingsOutOfMemory fs(tree.root());
  for (int attempt = 0; attempt < 20; ++attempt)
    EXPECT_THROW(scan::walk_storage(tree.root(), std::nullopt, scan::no_progress(), fs), std::bad_alloc);
}

scan::WalkOutcome small_outcome(const std::string& root) {
  scan::WalkOutcome o;
  o.root = root;
  for (int i = 0; i < 40; ++i)
    o.items.push_back({root + "/folder/a file name of some length " + std::to_string(i), 1000u - i, 900u - i});
  o.denied = {root + "/locked"};
  return o;
}

// A save that runs out of memory keeps the old file and leaves no temporary one; a load that
// does fails; either way the next one works.
TEST(AllocationFailure, AFailedSaveOrLoadOfTheScanCacheCostsOnlyItself) {
  TempTree tree;
  const std::string folder = tree.folder("data");
  const scan::WalkOutcome outcome = small_outcome("/r");
  ASSERT_TRUE(cache::save_scan_index(folder, outcome, 7));
  const auto saved_names = [&] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    return names;
  };
  const std::vector<std::string> before = saved_names();
  const auto loads_back = [&] {
    auto loaded = cache::load_saved_scan(folder, outcome.root);
    ASSERT_TRUE(loaded && *loaded) << (loaded ? "nothing" : loaded.error().text);
    ASSERT_EQ((*loaded)->outcome.items.size(), outcome.items.size());
    EXPECT_EQ((*loaded)->outcome.items.back().path, outcome.items.back().path);
  };

  EXPECT_GT(sweep_failures(
                [&] {
                  try {
                    (void)cache::save_scan_index(folder, outcome, 7);
                  } catch (const std::bad_alloc&) {
                  }
                },
                [&] {
                  EXPECT_EQ(saved_names(), before);
                  loads_back();
                }),
            5u);
  EXPECT_GT(sweep_failures(
                [&] {
                  try {
                    (void)cache::load_saved_scan(folder, outcome.root);
                  } catch (const std::bad_alloc&) {
                  }
                },
                loads_back),
            5u);
}

// The search's readers share their runs: a reader that runs out of memory fails the search and
// leaves the others nothing half made. The first run is shorter than the second, so a reader
// that took a file of the second for one of the first would read past its end.
TEST(AllocationFailure, ADuplicateSearchThatRunsOutOfMemoryFailsWhole) {
  TempTree t;
  std::vector<scan::ScanItem> items;
  for (int i = 0; i < 12; ++i) {
    const std::string bytes = i < 3 ? std::string(5000, 'a') : std::string(3000, static_cast<char>('b' + i % 3));
    items.push_back(testing::item_of(t.file("file" + std::to_string(i), bytes)));
  }
  std::vector<uint64_t> all(items.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  std::atomic<bool> cancel{false};
  const auto search = [&] { return comparison::find_duplicates(items, all, cancel, [](const auto&) {}); };
  const auto expected = search();
  ASSERT_TRUE(expected);
  EXPECT_GT(sweep_failures(
                [&] {
                  try {
                    (void)search();
                  } catch (const std::bad_alloc&) {
                  }
                },
                [&] {
                  const auto again = search();
                  ASSERT_TRUE(again);
                  EXPECT_EQ(again->groups.size(), expected->groups.size());
                }),
            5u);
}

}  // namespace
}  // namespace sorvane
