// The scan command end to end through sorvane-invoke: the counts of a walk, the four ways of
// choosing a root and their sentences, exclusivity, cancellation and progress events.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/command_args.h"
#include "support/harness_client.h"
#include "support/pause_at.h"
#include "support/temp_tree.h"

namespace sorvane::testing {
namespace {

using Clock = std::chrono::steady_clock;

HJson pick(const std::string& path) { return HJson{{"picks", {path}}}; }

using testing::canonical;

TEST(ScanCommand, CountsLinksFifosEmptyFilesAndUnreadableFolders) {
  TempTree t;
  chmod(t.root().c_str(), 0755);
  t.sized_file("a.txt", 100);
  t.sized_file("photos/b.jpg", 50);
  t.sized_file("photos/deep/c.jpg", 25);
  t.file("empty.txt", "");
  t.symlink("link", t.path("a.txt"));
  t.fifo("pipe");
  t.sized_file("locked/secret.txt", 7);
  chmod(t.path("locked").c_str(), 0700);  // unreadable once the harness runs as nobody

  TempTree home;
  chmod(home.root().c_str(), 0777);
  HarnessClient h(home.root(), "", {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  h.send(pick(t.root()));
  h.request(1, "scan", scan_args());
  const HJson answer = h.answer(1);
  ASSERT_TRUE(answer.contains("ok")) << answer.dump();
  const HJson& r = answer["ok"];
  const std::string root = canonical(t.root());
  EXPECT_EQ(r["root"], root);
  EXPECT_EQ(r["count"], 3);
  EXPECT_EQ(r["skipped"], 3);  // the link, the FIFO and the locked folder
  EXPECT_EQ(r["errors"], 1);
  EXPECT_EQ(r["items"],
            (HJson{{{"path", root + "/a.txt"}, {"size", 100}, {"summary", false}, {"cat", "Documents"}},
                   {{"path", root + "/photos/b.jpg"}, {"size", 50}, {"summary", false}, {"cat", "Photos"}},
                   {{"path", root + "/photos/deep/c.jpg"}, {"size", 25}, {"summary", false}, {"cat", "Photos"}}}));
  EXPECT_EQ(r["allocated"], false);
  EXPECT_EQ(r["cached"], false);
  EXPECT_EQ(r["saved"], false);           // not remembered
  EXPECT_EQ(r["history_failed"], false);  // recorded in the history database
  EXPECT_EQ(r["sources"], HJson::array());
  ASSERT_TRUE(r["capacity"].is_array());
  EXPECT_GT(r["capacity"][0].get<uint64_t>(), 0u);
  std::vector<std::string> keys;
  for (const auto& [key, value] : r.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"root", "items", "count", "skipped", "errors", "allocated", "cached",
                                            "stamp", "saved", "history_failed", "sources", "capacity"}));
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  EXPECT_LE(std::abs(r["stamp"].get<int64_t>() - now), 60);
  const auto phase = h.wait_for([](const HJson& j) { return j.contains("event") && j["event"] == "phase"; });
  EXPECT_EQ(phase["payload"], "Organizing storage");
  EXPECT_EQ(h.finish(), 0);
}

TEST(ScanCommand, ChoosingTheRootAndItsSentences) {
  TempTree t;
  t.sized_file("first/a.bin", 3);
  t.sized_file("second/b.bin", 4);
  TempTree home;
  t.sized_file("home-is-elsewhere", 1);
  HarnessClient h(home.root());

  h.request(1, "scan", scan_args({.refresh = true}));
  EXPECT_EQ(h.answer(1)["err"], "Choose a scan location first");
  h.request(2, "scan", scan_args({.volume = "/not/a/fixed/drive"}));
  EXPECT_EQ(h.answer(2)["err"], "Choose an available fixed drive.");
  h.request(3, "scan", scan_args());  // no picker answer queued: the user cancels
  EXPECT_EQ(h.answer(3), (HJson{{"id", 3}, {"ok", nullptr}}));

  // The operation flag is free again, and the next scan is accepted.
  h.send(pick(t.path("first")));
  h.request(4, "scan", scan_args());
  EXPECT_EQ(h.answer(4)["ok"]["root"], canonical(t.path("first")));

  // refresh wins over volume and quick: the current root is scanned again.
  h.request(5, "scan", scan_args({.quick = true, .refresh = true, .volume = "/not/a/fixed/drive"}));
  EXPECT_EQ(h.answer(5)["ok"]["root"], canonical(t.path("first")));

  // quick scans the profile folder.
  h.request(6, "scan", scan_args({.quick = true}));
  EXPECT_EQ(h.answer(6)["ok"]["root"], canonical(home.root()));

  h.request(7, "scan", HJson{{"disk", false}, {"remember", false}, {"refresh", false}});
  EXPECT_EQ(h.answer(7)["err"], "invalid args `quick` for command `scan`: command scan missing required key quick");
  h.send(pick(t.path("missing")));
  h.request(8, "scan", scan_args());
  EXPECT_EQ(h.answer(8)["err"], "No such file or directory (os error 2)");
  EXPECT_EQ(h.finish(), 0);
}

// A root whose name is not valid UTF-8 is shown with U+FFFD, but Refresh walks that very folder
// again, not the folder whose name holds U+FFFD; and it is not remembered, since a saved scan is
// found again by its root's text.
TEST(ScanCommand, RefreshWalksARootThatIsNotUnicodeItselfAndDoesNotRememberIt) {
  TempTree t;
  const std::string raw = t.folder("bad\xff");
  t.sized_file("bad\xff/one", 1);
  t.sized_file("bad\xff/two", 2);
  t.sized_file("bad\xef\xbf\xbd/twin", 5);  // the U+FFFD twin
  HarnessClient h(raw, t.path("data"));
  h.request(1, "scan", scan_args({.quick = true, .remember = true}));
  const HJson first = h.answer(1)["ok"];
  EXPECT_EQ(first["root"], canonical(t.root()) + "/bad\xef\xbf\xbd");
  EXPECT_EQ(first["count"], 0);  // paths that are not Unicode text are skipped, never items
  EXPECT_EQ(first["skipped"], 2);
  EXPECT_EQ(first["saved"], false);
  h.request(2, "scan", scan_args({.refresh = true}));
  const HJson again = h.answer(2)["ok"];
  EXPECT_EQ(again["count"], 0);
  EXPECT_EQ(again["skipped"], 2);
  h.request(3, "saved_scans");
  EXPECT_EQ(h.answer(3)["ok"], HJson::array());
  EXPECT_EQ(h.finish(), 0);
}

// A folder swapped for a link between its listing and its opening, while the scan waits at it:
// the link (to a folder outside the root, or to "/") is never followed, and the scan answers
// with the folder counted as one that could not be opened.
TEST(ScanCommand, AFolderSwappedForALinkMidScanIsNeverFollowed) {
  TempTree outside;
  outside.sized_file("secret/one", 10);
  for (const std::string& target : {outside.path("secret"), std::string("/")}) {
    SCOPED_TRACE(target);
    TempTree t;
    t.sized_file("keep", 3);
    t.sized_file("sub/inside", 4);
    const std::string sub = canonical(t.path("sub"));
    TempTree home;
    HarnessClient h(home.root());
    h.send(HJson{{"pause_walk_at", sub}});
    h.send(pick(t.root()));
    h.request(1, "scan", scan_args());
    h.wait_for([&](const HJson& l) { return l.contains("paused"); });
    ASSERT_EQ(std::rename(sub.c_str(), (sub + ".moved").c_str()), 0);
    ASSERT_EQ(symlink(target.c_str(), sub.c_str()), 0);
    h.send(HJson{{"resume_walk", true}});
    const HJson scan = h.answer(1)["ok"];
    ASSERT_TRUE(scan.is_object());
    EXPECT_EQ(scan["count"], 1);
    EXPECT_EQ(scan["errors"], 1);
    EXPECT_EQ(scan["skipped"], 1);
    for (const auto& item : scan["items"])
      EXPECT_TRUE(item["path"].get<std::string>().starts_with(canonical(t.root())));
    EXPECT_EQ(h.finish(), 0);
  }
}

// A tree big enough that its walk lasts well past the first progress report: each folder holds
// one small file and hard links to it, so every entry becomes an item. It lives in memory
// (/dev/shm) where there is one, as half a million entries are slow to make on a disk.
class LargeTree {
 public:
  LargeTree(int folders, int per_folder) {
    std::string base =
        std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path().string();
    std::string templ = base + "/sorvane-large-XXXXXX";
    if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = templ;
    for (int f = 0; f < folders; ++f) {
      const std::string dir = root_ + "/d" + std::to_string(f);
      std::filesystem::create_directory(dir);
      const std::string seed = dir + "/f0.bin";
      const int fd = open(seed.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      if (fd < 0 || write(fd, "x", 1) != 1 || close(fd) != 0) throw std::runtime_error("cannot write " + seed);
      for (int i = 1; i < per_folder; ++i) {
        const std::string name = dir + "/f" + std::to_string(i) + ".bin";
        if (link(seed.c_str(), name.c_str()) != 0) throw std::runtime_error("link failed");
      }
    }
  }
  ~LargeTree() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  const std::string& root() const { return root_; }

 private:
  std::string root_;
};

bool is_progress(const HJson& j) { return j.contains("event") && j["event"] == "progress"; }

// Waits for the n-th progress event (from 1) or the answer of `id`, whichever comes first;
// true for the event.
bool next_progress_or_answer(HarnessClient& h, int n, int id) {
  const HJson line = h.wait_for([n, id, seen = 0](const HJson& j) mutable {
    return (is_progress(j) && ++seen == n) || (j.contains("id") && j["id"] == id);
  });
  return is_progress(line);
}

// A million entries: the walk reads ahead on threads of its own, and a third of that ends within
// 200 ms on tmpfs.
constexpr int kLargeFolders = 1000;

TEST(ScanCommand, LargeScanIsThrottledExclusiveAndCancellable) {
  TempTree t;
  const std::string small = t.folder("small");
  t.sized_file("small/keep.txt", 9);
  const LargeTree large_tree(kLargeFolders, 1000);
  const std::string large = large_tree.root();
  TempTree home;
  // Every scan stops a moment before its walk, so that the requests made during one always come
  // while it runs, however fast the walk.
  const std::string walking = home.path("walking");
  const PauseAt pause("scan walk begins", walking, 1000);
  HarnessClient h(home.root());

  // A full scan of the large tree: its progress events are at least 200 ms apart. The test sees
  // events only when the pipe delivers them, so single gaps say nothing under load; the count is
  // held against the whole command's time instead, which no scheduling can shorten. The exact
  // throttle is checked on the walk with its own clock.
  h.send(pick(large));
  const auto started = Clock::now();
  h.request(1, "scan", scan_args());
  std::vector<Clock::time_point> seen_at;
  while (next_progress_or_answer(h, static_cast<int>(seen_at.size()) + 1, 1)) seen_at.push_back(Clock::now());
  const HJson full = h.answer(1);
  const auto elapsed = Clock::now() - started;
  ASSERT_EQ(full["ok"]["count"], kLargeFolders * 1000) << full.dump().substr(0, 300);
  ASSERT_FALSE(seen_at.empty()) << "the walk should last longer than 200 ms";
  EXPECT_LE(static_cast<int64_t>(seen_at.size()) * 200,
            std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  uint64_t files_before = 0;
  for (const auto& line : h.lines()) {
    if (!is_progress(line)) continue;
    const uint64_t files = line["payload"][0];
    EXPECT_GT(files, files_before);
    EXPECT_EQ(line["payload"][1], files);  // one byte per item
    files_before = files;
  }

  h.send(pick(small));
  h.request(2, "scan", scan_args());
  ASSERT_EQ(h.answer(2)["ok"]["count"], 1);

  // During a scan of the large tree: a second long operation is refused, and a cancel ends it.
  std::filesystem::remove(walking);
  h.send(pick(large));
  h.request(3, "scan", scan_args());
  ASSERT_TRUE(wait_for_file(walking));
  h.request(4, "scan", scan_args({.refresh = true}));
  EXPECT_EQ(h.answer(4)["err"], "Scan already running");
  h.request(5, "cancel");
  EXPECT_EQ(h.answer(5)["ok"], nullptr);
  EXPECT_EQ(h.answer(3)["err"], "Scan cancelled");

  // The small scan is still the current one.
  h.request(6, "scan", scan_args({.refresh = true}));
  const HJson refreshed = h.answer(6);
  EXPECT_EQ(refreshed["ok"]["root"], canonical(small));
  EXPECT_EQ(refreshed["ok"]["count"], 1);
  EXPECT_EQ(h.finish(), 0);
}

}  // namespace
}  // namespace sorvane::testing
