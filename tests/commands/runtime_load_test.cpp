// The runtime under load and faults, end to end through sorvane-invoke: thousands of queued
// requests behind a long search under a process limit, and processes killed in the middle of a
// save.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/command_args.h"
#include "support/harness_client.h"
#include "support/pause_at.h"
#include "support/private_mounts.h"
#include "support/temp_tree.h"

namespace sorvane::testing {
namespace {

using namespace std::chrono_literals;

// Every thread the pools may hold (worker 64 + 16 parked, blocking 512, hand-off 32), the main
// thread and the harness's own.
constexpr int thread_bound = 64 + 16 + 512 + 32 + 4;

// A number of /proc/<pid>/status ("Threads:", "VmPeak:" in KiB, ...); 0 when absent.
uint64_t status_of(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (status >> key) {
    if (key == field) {
      uint64_t n = 0;
      status >> n;
      return n;
    }
    status.ignore(1 << 16, '\n');
  }
  return 0;
}

int threads_of(pid_t pid) { return static_cast<int>(status_of(pid, "Threads:")); }

// Names a save in progress could leave: ours, and the older ".….tmp" form.
std::vector<std::string> temp_names_in(const std::string& folder) {
  std::vector<std::string> temps;
  for (const auto& name : names_in(folder))
    if (name.starts_with(".tmp") || name.ends_with(".tmp")) temps.push_back(name);
  return temps;
}

const std::vector<std::string> nobody = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};

// 5,000 find_files wait behind a duplicate search that holds the item list for seconds, in a
// process limited to a few hundred threads: every request answers, no thread count passes the
// pools' bound, and the search's readers still run although the blocking pool is full of waiters.
TEST(RuntimeLoad, QueuedRequestsBehindALongSearchAllAnswerWithinTheBound) {
  TempTree t;
  ::chmod(t.root().c_str(), 0755);
  for (int i = 0; i < 6; ++i) t.sized_file("dups/copy" + std::to_string(i) + ".bin", 3 << 20, 'd');
  for (int i = 0; i < 200; ++i) t.file("misc/note" + std::to_string(i) + ".txt", "note " + std::to_string(i));
  const std::string home = t.folder("home");
  ::chown(home.c_str(), 65534, 65534);
  const std::string mark = t.path("home/paused");

  std::vector<std::string> wrapper = {"prlimit", "--nproc=256"};
  wrapper.insert(wrapper.end(), nobody.begin(), nobody.end());
  PauseAt pause("duplicate search holds the items", mark, 3000);
  HarnessClient h(home, "", wrapper);
  h.send({{"picks", {canonical(t.root())}}});
  h.request(1, "scan", scan_args());
  ASSERT_TRUE(h.answer(1).contains("ok"));
  h.request(2, "duplicates", {{"scope", "All files"}});
  ASSERT_TRUE(wait_for_file(mark)) << "the search never reached its pause";

  std::atomic<bool> done{false};
  std::atomic<int> most_threads{0};
  std::thread sampler([&] {
    while (!done) {
      most_threads = std::max(most_threads.load(), threads_of(h.pid()));
      std::this_thread::sleep_for(5ms);
    }
  });
  constexpr int queued = 5000;
  const HJson find_args = {{"root", canonical(t.root())}, {"category", nullptr}, {"query", "note"},
                           {"cursor", nullptr},           {"direct", false},     {"beyondMap", false}};
  for (int id = 100; id < 100 + queued; ++id) h.request(id, "find_files", find_args);

  const HJson search = h.answer(2, 120s);
  std::set<int> answered;
  for (int id = 100; id < 100 + queued; ++id) {
    const HJson a = h.answer(id, 120s);
    if (!a.contains("ok")) {
      ADD_FAILURE() << "request " << id << ": " << a.dump();
      break;
    }
    answered.insert(id);
  }
  done = true;
  sampler.join();
  EXPECT_EQ(h.finish(), 0) << "the harness did not end normally";
  ASSERT_TRUE(search.contains("ok")) << search.dump();
  EXPECT_EQ(search["ok"]["total"], 1) << search.dump();
  EXPECT_EQ(answered.size(), std::size_t(queued));
  EXPECT_GT(most_threads.load(), 0);
  EXPECT_LE(most_threads.load(), thread_bound);
}

// A tree with work in it for every kind of request: two hundred folders of small files, some of
// them duplicates, a few larger ones.
void make_mixed_tree(TempTree& t) {
  for (int f = 0; f < 200; ++f) {
    const std::string folder = "tree/f" + std::to_string(f % 40) + "/g" + std::to_string(f) + "/";
    for (int i = 0; i < 10; ++i) t.file(folder + "n" + std::to_string(i) + ".txt", "note " + std::to_string(i % 4));
  }
  for (int i = 0; i < 8; ++i)
    t.sized_file("tree/big/copy" + std::to_string(i % 4) + "_" + std::to_string(i) + ".bin", 1 << 20);
}

// One of the kinds of request of a mixed load, by number.
std::pair<std::string, HJson> mixed_request(int k, const std::string& root) {
  const HJson find = {{"root", root},      {"category", nullptr}, {"query", "n"},
                      {"cursor", nullptr}, {"direct", false},     {"beyondMap", false}};
  switch (k % 10) {
    case 0:
      return {"find_files", find};
    case 1:
      return {"expand", {{"root", root}, {"category", nullptr}, {"direct", nullptr}}};
    case 2:
      return {"history", HJson::object()};
    case 3:
      return {"saved_scans", HJson::object()};
    case 4:
      return {"cleanup_candidates", {{"excluded", HJson::array()}, {"refresh", nullptr}}};
    case 5:
      return {"category_groups", {{"category", "Developer"}}};
    case 6:
      return {"duplicates", {{"scope", "All files"}}};
    case 7:
      return {"restore", {{"root", root}}};
    case 8:
      return {"scan", scan_args({.refresh = true, .remember = true})};
    default:
      return {"file_detail", {{"path", root + "/big/copy0_0.bin"}}};
  }
}

// The address space the harness may use: about twice the peak of this load (under 600 MiB, most
// of it the allocator's eight heaps; the system's 8 MiB stacks and a heap for nearly every thread
// made it over 8 GiB).
constexpr uint64_t address_space_limit = uint64_t{1280} << 20;

// Thousands of mixed requests under a limit on the address space: every request is answered
// exactly once and the harness ends normally.
TEST(RuntimeLoad, MixedRequestsUnderAnAddressSpaceLimitAreEachAnsweredOnce) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory does not fit in a limited address space";
#endif
  // A harness that dies fails the test through its closed input, not by the signal.
  ::signal(SIGPIPE, SIG_IGN);
  TempTree t;
  make_mixed_tree(t);
  const std::string root = canonical(t.path("tree"));
  const std::string home = t.folder("home");
  HarnessClient h(home, "", {"prlimit", "--as=" + std::to_string(address_space_limit)});
  h.send({{"picks", {root}}});
  h.request(1, "scan", scan_args({.remember = true}));
  ASSERT_TRUE(h.answer(1, 120s).contains("ok"));
  constexpr int requests = 3000;
  for (int id = 100; id < 100 + requests; ++id) {
    const auto [cmd, args] = mixed_request(id, root);
    h.request(id, cmd, args);
  }
  for (int id = 100; id < 100 + requests; ++id)
    if (h.answer(id, 120s).is_null()) break;  // the harness is gone: the rest are missing too
  RecordProperty("vm_peak_kib", std::to_string(status_of(h.pid(), "VmPeak:")));
  RecordProperty("rss_peak_kib", std::to_string(status_of(h.pid(), "VmHWM:")));
  EXPECT_EQ(h.finish(), 0) << "the harness did not end normally";
  std::map<int, int> answers;
  for (const HJson& line : h.lines())
    if (line.contains("id") && (line.contains("ok") || line.contains("err"))) ++answers[line["id"].get<int>()];
  for (int id = 100; id < 100 + requests; ++id) EXPECT_EQ(answers[id], 1) << "request " << id;
}

struct KilledSave {
  const char* point;
  bool leaves_a_name;  // the kill comes after the unnamed file was given a temporary name
};

// A remembered scan killed while it saves: with the file still unnamed nothing is left; killed
// between naming and the final rename, the next save sweeps the name away.
TEST(RuntimeLoad, AScanKilledDuringItsSaveLeavesNoTempFileAfterTheNextSave) {
  for (const KilledSave c : {KilledSave{"scan index written", false}, KilledSave{"temp file named", true}}) {
    SCOPED_TRACE(c.point);
    TempTree t;
    t.sized_file("scanned/a.bin", 1000);
    t.sized_file("scanned/b.bin", 2000);
    const std::string root = canonical(t.path("scanned"));
    const std::string home = t.folder("home");
    const std::string data = home + "/" + data_relative();
    {
      PauseAt pause(c.point, t.path("paused"));
      HarnessClient h(home);
      h.send({{"picks", {root}}});
      h.request(1, "scan", scan_args({.remember = true}));
      ASSERT_TRUE(wait_for_file(t.path("paused")));
      ::kill(h.pid(), SIGKILL);
      h.finish();
    }
    EXPECT_EQ(temp_names_in(data).size(), c.leaves_a_name ? 1u : 0u);
    HarnessClient again(home);
    again.send({{"picks", {root}}});
    again.request(1, "scan", scan_args({.remember = true}));
    const HJson saved = again.answer(1);
    again.finish();
    ASSERT_TRUE(saved.contains("ok")) << saved.dump();
    EXPECT_EQ(saved["ok"]["saved"], true);
    EXPECT_EQ(temp_names_in(data), std::vector<std::string>{});
  }
}

// A save killed between naming its file and the rename leaves a copy of the whole cache: the next
// start removes it before any command, but leaves the file of a save that another process still
// has under way.
TEST(RuntimeLoad, TheNextStartRemovesWhatAKilledSaveLeftButNotALiveSavesFile) {
  TempTree t;
  t.sized_file("scanned/a.bin", 1000);
  const std::string root = canonical(t.path("scanned"));
  const std::string home = t.folder("home");
  const std::string data = home + "/" + data_relative();
  PauseAt pause("temp file named", t.path("paused"));
  HarnessClient saving(home);
  saving.send({{"picks", {root}}});
  saving.request(1, "scan", scan_args({.remember = true}));
  ASSERT_TRUE(wait_for_file(t.path("paused")));
  const std::vector<std::string> named = temp_names_in(data);
  ASSERT_EQ(named.size(), 1u);
  const auto start_and_list = [&] {
    HarnessClient started(home);
    started.request(1, "saved_scans");
    EXPECT_TRUE(started.answer(1).contains("ok"));
    EXPECT_EQ(started.finish(), 0);
  };
  start_and_list();
  EXPECT_EQ(temp_names_in(data), named) << "a live save's file was removed";
  ::kill(saving.pid(), SIGKILL);
  saving.finish();
  start_and_list();
  EXPECT_EQ(temp_names_in(data), std::vector<std::string>{});
}

const std::string card = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ada\r\nEND:VCARD\r\n";

// save_contact killed once the card is written: nothing at all is left in the chosen folder, and
// the next save there writes the card alone.
void kill_during_save_contact(const std::string& folder, const std::string& work) {
  const std::string home = work + "/home";
  std::filesystem::create_directories(home);
  {
    PauseAt pause("save_contact written", work + "/paused");
    HarnessClient h(home);
    h.send({{"picks", {folder + "/Merged contact.vcf"}}});
    h.request(1, "save_contact", {{"data", card}});
    ASSERT_TRUE(wait_for_file(work + "/paused"));
    ::kill(h.pid(), SIGKILL);
    h.finish();
  }
  EXPECT_EQ(names_in(folder), std::vector<std::string>{});
  HarnessClient again(home);
  again.send({{"picks", {folder + "/Merged contact.vcf"}}});
  again.request(1, "save_contact", {{"data", card}});
  EXPECT_EQ(again.answer(1)["ok"], true);
  again.finish();
  EXPECT_EQ(names_in(folder), std::vector<std::string>{"Merged contact.vcf"});
}

TEST(RuntimeLoad, SaveContactKilledLeavesNothingInTheUsersFolder) {
  TempTree t;
  kill_during_save_contact(t.folder("cards"), t.root());
}

// The same on tmpfs, mounted in a mount namespace of this test process's own.
TEST(RuntimeLoad, SaveContactKilledLeavesNothingOnTmpfs) {
  if (std::string why; !enter_private_mount_namespace(why)) GTEST_SKIP() << why;
  TempTree t;
  const std::string folder = t.folder("cards");
  const TestMount ram = TestMount::tmpfs(folder);
  if (!ram.ok()) GTEST_SKIP() << ram.why();
  kill_during_save_contact(folder, t.root());
}

}  // namespace
}  // namespace sorvane::testing
