/*
 * Crashes a separate target program in several ways and checks what its reporter child sends to a
 * local HTTPS server and leaves on disk. run_target starts the program with a closed set of
 * variables and waits for it, while the report may arrive later from the child, so requests_after
 * polls the server. The remaining tests cover the marker file that turns reports off, a reporter
 * that has no parent, and the removal of dumps that killed reporters left in the temporary folder.
 * The fixture's server, profile and temporary folder are shared by the runs within a test.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "crash_reporting/envelope.h"
#include "net/https_test_server.h"
#include "support/temp_tree.h"

namespace sorvane::crash_reporting {
namespace {

using nlohmann::json;

// The status is in the form waitpid gives, so read it with the WIF macros. It stays -1 if the
// target could not be started.
struct TargetRun {
  int status = -1;
  std::string output;
};

// Runs the crash target with exactly `env` and waits for it.
TargetRun run_target(const std::vector<std::string>& args, const std::vector<std::string>& env,
                     const std::string& out_file) {
  std::vector<std::string> argv = {SORVANE_CRASH_TARGET};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv, cenv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  // The spawn call takes non-const char pointers, hence the copy. Both string vectors are complete
  // before pointers into them are taken, since growing them afterwards could leave the pointers
  // dangling.
  std::vector<std::string> env_copy = env;
  for (auto& e : env_copy) cenv.push_back(e.data());
  cenv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Output goes to a file rather than a pipe, so it can be read once the target ends even if a
  // child still holds the descriptor open.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  TargetRun run;
  // Waits for the target alone. A reporter child can still be running when this returns.
  if (posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), cenv.data()) == 0) waitpid(pid, &run.status, 0);
  posix_spawn_file_actions_destroy(&actions);
  run.output = sorvane::testing::read_text(out_file);
  return run;
}

class CrashCapture : public ::testing::Test {
 public:
  // Checks a request body for a single fatal event with one exception whose type starts with
  // `reason`, and for the absence of local paths and names. `faults_in_target` tells whether the
  // crashing address must lie inside the target's own image or outside it.
  void expect_one_scrubbed_fatal_event(const std::string& body, const std::string& reason,
                                       bool faults_in_target) const {
    const auto envelope = parse_envelope(body);
    ASSERT_TRUE(envelope);
    ASSERT_EQ(envelope->items.size(), 1u) << "no attachment leaves: the dump stays on this machine";
    const json event = json::parse(envelope->items[0].payload);
    EXPECT_EQ(event["level"], "fatal");
    EXPECT_EQ(event["release"], "sorvane-ai@0.1.0");
    EXPECT_FALSE(event.contains("breadcrumbs") && !event["breadcrumbs"].empty());
    const json& exceptions = event["exception"]["values"];
    ASSERT_EQ(exceptions.size(), 1u);
    EXPECT_TRUE(exceptions[0]["type"].get<std::string>().starts_with(reason)) << exceptions[0]["type"];
    ASSERT_FALSE(exceptions[0]["stacktrace"]["frames"].empty());
    for (const auto& frame : exceptions[0]["stacktrace"]["frames"]) EXPECT_TRUE(frame["instruction_addr"].is_string());
    // Frames run from the outermost to the innermost, so the last one is where the crash happened.
    // Addresses are hexadecimal strings.
    const uint64_t innermost =
        std::stoull(exceptions[0]["stacktrace"]["frames"].back()["instruction_addr"].get<std::string>(), nullptr, 16);
    bool saw_target = false;
    for (const auto& image : event["debug_meta"]["images"]) {
      const std::string name = image["name"];
      // A slash would mean that the image's folder had been sent along with its file name.
      EXPECT_EQ(name.find('/'), std::string::npos) << name;
      if (name != "crash_target") continue;
      saw_target = true;
      const uint64_t base = std::stoull(image["image_addr"].get<std::string>(), nullptr, 16);
      // The first comparison has to come first, because the unsigned subtraction would wrap for an
      // address below the base. With base 0x1000 and size 0x200, 0x11ff is inside and 0x1200 is
      // not.
      const bool inside = innermost >= base && innermost - base < image["image_size"].get<uint64_t>();
      EXPECT_EQ(inside, faults_in_target) << std::hex << innermost;
    }
    EXPECT_TRUE(saw_target);
    // The real user's name is searched for with a slash after it, as in a home path, since a short
    // name alone could occur in other words. "alice" catches both the profile folder and the USER
    // value.
    const passwd* user = getpwuid(getuid());
    for (const std::string& secret :
         {tree_.root(), profile_, std::string("alice"), std::string(user ? user->pw_name : "nobody-here") + "/"})
      EXPECT_EQ(body.find(secret), std::string::npos) << secret;
  }

 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.running());
    server_.set_route("/api/1/envelope/", {{"status", 200}, {"body", "{}"}});
    profile_ = tree_.folder("home/alice-profile");
    data_ = tree_.folder("home/alice-profile/.local/share");
    tmp_ = tree_.folder("tmp");
  }
  // This is the target's whole environment, so nothing set for the test process itself reaches it.
  // The "/1" that ends the address matches the route set in SetUp.
  std::vector<std::string> environment() const {
    return {"HOME=" + profile_,
            "XDG_DATA_HOME=" + data_,
            "TMPDIR=" + tmp_,
            "USER=alice-fixture",
            "PATH=/usr/bin:/bin",
            "SORVANE_TEST_CA_FILE=" + server_.ca_file().string(),
            "SORVANE_TEST_ERROR_TRACKING_DSN=https://0123456789abcdef0123456789abcdef@" + server_.host() + "/1"};
  }
  // The file is empty: its presence alone turns reports off.
  void write_marker() {
    tree_.file("home/alice-profile/.local/share/com.keldrith.sorvaneai/disable-crash-reports", "");
  }
  // The requests after the first `seen`, once more arrived or `wait` passed; waits a little
  // longer for any late extra one.
  std::vector<json> requests_after(std::chrono::seconds wait, std::size_t seen = 0) {
    const auto until = std::chrono::steady_clock::now() + wait;
    // With a wait of zero this loop doesn't run, and the pause below is all the time a request has
    // to turn up.
    while (server_.requests().size() <= seen && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    auto all = server_.requests();
    // The server keeps all requests of the test, so those already counted are cut off the front.
    // The min keeps the range valid if fewer than `seen` exist.
    all.erase(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(seen, all.size())));
    return all;
  }

  // tree_ comes first because server_ is initialised with a folder inside it.
  sorvane::testing::TempTree tree_;
  sorvane::testing::HttpsTestServer server_{tree_.folder("server")};
  std::string profile_, data_, tmp_;
};

TEST_F(CrashCapture, CrashSendsOneScrubbedFatalEvent) {
  struct Case {
    const char* mode;
    int signal;
    const char* reason;     // the exception type starts with it
    bool faults_in_target;  // the innermost frame lies in the crash target itself
  };
  const Case cases[] = {
      {"segv", SIGSEGV, "SIGSEGV / SEGV_MAPERR", true},
      {"overflow", SIGSEGV, "SIGSEGV", true},  // the handler runs on its alternate stack
      {"abort", SIGABRT, "SIGABRT", false},    // raised inside the C library
      {"segv-in-thread", SIGSEGV, "SIGSEGV / SEGV_MAPERR", true},
  };
  // Carries the count across the rounds: the fourth crash, for example, skips three requests and
  // must find exactly one more.
  std::size_t seen = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    const TargetRun run = run_target({c.mode}, environment(), tree_.path("out.txt"));
    // Capturing must not change how the process ends: its parent still sees death by the original
    // signal.
    ASSERT_TRUE(WIFSIGNALED(run.status)) << run.status;
    EXPECT_EQ(WTERMSIG(run.status), c.signal);
    const auto requests = requests_after(std::chrono::seconds(30), seen);
    ASSERT_EQ(requests.size(), 1u);
    seen += requests.size();
    const std::string body = requests[0]["body"];
    expect_one_scrubbed_fatal_event(body, c.reason, c.faults_in_target);
    // By now the report has arrived and the extra pause has passed, so a dump still here was not
    // cleaned up by its reporter.
    for (const auto& entry : std::filesystem::directory_iterator(tmp_))
      ADD_FAILURE() << "left behind: " << entry.path();
  }
}

TEST_F(CrashCapture, MarkerKeepsTheChildFromStarting) {
  // The run without the marker shows that the target does report a child, which gives the zeros of
  // the second run their meaning. The request check at the end covers both runs.
  TargetRun run = run_target({"children"}, environment(), tree_.path("on.txt"));
  EXPECT_EQ(run.output, "handle=1 children=1\n");
  write_marker();
  run = run_target({"children"}, environment(), tree_.path("off.txt"));
  EXPECT_EQ(run.output, "handle=0 children=0\n");
  EXPECT_TRUE(requests_after(std::chrono::seconds(0)).empty());
}

TEST_F(CrashCapture, CrashWithoutTheChildStillEndsByItsSignal) {
  const TargetRun run = run_target({"segv-without-child"}, environment(), tree_.path("out.txt"));
  ASSERT_TRUE(WIFSIGNALED(run.status)) << run.status;
  EXPECT_EQ(WTERMSIG(run.status), SIGSEGV);
  EXPECT_TRUE(requests_after(std::chrono::seconds(0)).empty());
}

TEST_F(CrashCapture, ChildWithoutItsParentReportsTheFailure) {
  write_marker();  // the marker does not stop a reporter child
  std::vector<std::string> env = environment();
  // This variable makes the target act as a reporter child instead of running its "children" mode,
  // which is why it prints nothing and exits with 1.
  env.push_back("_SENTRY_CRASH_REPORTER_SERVER=3");
  const TargetRun run = run_target({"children"}, env, tree_.path("child.txt"));
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 1);
  EXPECT_EQ(run.output, "");
  const auto requests = requests_after(std::chrono::seconds(10));
  ASSERT_EQ(requests.size(), 1u);
  const auto envelope = parse_envelope(requests[0]["body"].get<std::string>());
  ASSERT_TRUE(envelope);
  // The reporter's own failure is sent as an error, unlike the fatal level of a crash.
  EXPECT_EQ(json::parse(envelope->items.at(0).payload)["level"], "error");
}

// Sets the last-write time of `path` (never following a link) `seconds` into the past.
void age_by(const std::string& path, int seconds) {
  // The first entry is the access time, which is left as it is; the second is the last-write time.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// A start removes the dumps that killed reporters left in the temporary folder, whether crash
// reports are on or off, and nothing else: not a dump of a reporter still at work (it holds its
// lock), nor a recent one, nor another user's, nor a link, a file with a second name or a name of
// another shape.
TEST_F(CrashCapture, AStartRemovesTheDumpsKilledReportersLeftAndNothingElse) {
  struct Case {
    const char* name;
    const char* kind;  // plain, locked, recent, foreign, link, linked
    bool removed;
  };
  // The two removed names have six letters or digits between the prefix and ".dmp". The plain
  // files that stay break that shape: five or seven characters, an underscore, another ending or
  // another prefix. They are aged like the removed ones, so nothing but the name can save them.
  const Case cases[] = {
      {"sorvane-crash-Ab12Cd.dmp", "plain", true},    {"sorvane-crash-zz99ZZ.dmp", "plain", true},
      {"sorvane-crash-Ab12Ce.dmp", "locked", false},  {"sorvane-crash-Ab12Cf.dmp", "recent", false},
      {"sorvane-crash-Ab12Cg.dmp", "foreign", false}, {"sorvane-crash-Ab12Ch.dmp", "link", false},
      {"sorvane-crash-Ab12Ci.dmp", "linked", false},  {"sorvane-crash-Ab12C.dmp", "plain", false},
      {"sorvane-crash-Ab1_Cd.dmp", "plain", false},   {"sorvane-crash-Ab12Cd.txt", "plain", false},
      {"sorvane-crash-Ab12Cdx.dmp", "plain", false},  {"other-crash-Ab12Cd.dmp", "plain", false},
  };
  std::vector<int> locks;
  // The target of the symbolic link, read again at the end to show that the clean-up did not reach
  // through the link.
  const std::string kept_elsewhere = tree_.file("elsewhere", "mine");
  for (const Case& c : cases) {
    const std::string path = tmp_ + "/" + c.name;
    const std::string kind = c.kind;
    if (kind == "link") {
      ASSERT_EQ(symlink(kept_elsewhere.c_str(), path.c_str()), 0);
    } else {
      tree_.file("tmp/" + std::string(c.name), "dump bytes");
    }
    if (kind == "linked") {
      // The second name lies outside the temporary folder and raises the file's link count to two.
      ASSERT_EQ(link(path.c_str(), (tree_.path("second-name-") + c.name).c_str()), 0);
    }
    if (kind == "foreign") {
      // Giving a file to another user needs root rights; without them the test fails here.
      ASSERT_EQ(lchown(path.c_str(), 65534, 65534), 0);
    }
    if (kind == "locked") {
      locks.push_back(open(path.c_str(), O_RDONLY | O_CLOEXEC));
      // The lock belongs to this open descriptor, so it must stay open until the target has
      // finished. O_CLOEXEC keeps the target from inheriting it.
      ASSERT_EQ(flock(locks.back(), LOCK_EX), 0);
    }
    // Ageing comes last because writing the file sets a new last-write time.
    if (kind != "recent") age_by(path, 120);
  }
  // With reports off no reporter starts, yet the old dumps must still go.
  write_marker();
  const TargetRun run = run_target({"children"}, environment(), tree_.path("out.txt"));
  EXPECT_EQ(run.output, "handle=0 children=0\n");
  for (int fd : locks) close(fd);
  const std::vector<std::string> left = sorvane::testing::names_in(tmp_);
  for (const Case& c : cases)
    EXPECT_EQ(std::find(left.begin(), left.end(), c.name) == left.end(), c.removed) << c.name << " " << c.kind;
  EXPECT_EQ(sorvane::testing::read_text(kept_elsewhere), "mine");
}

// Ended, reaped or not (its files are closed either way).
bool process_gone(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(in, stat);
  // The program name stands in parentheses and may contain ")" itself, so the last one is taken.
  // The state letter follows it: "12 (a) b) Z 1" is an ended process not yet reaped. If the file
  // can't be read the line stays empty, which counts as gone.
  const auto close = stat.rfind(')');
  return close == std::string::npos || stat.compare(close, 3, ") Z") == 0;
}

// A reporter killed while it reports leaves its dump (the crashed process's memory) behind: a
// start while it is still at work leaves the dump alone, the next start after the kill removes it.
TEST_F(CrashCapture, ADumpAKilledReporterLeftGoesAtTheNextStart) {
  const std::string mark = tree_.path("paused");
  std::vector<std::string> paused = environment();
  // The reporter stops at the named point once its dump is written, and its process id is read
  // from the mark file below.
  paused.insert(paused.end(), {"SORVANE_TEST_PAUSE_AT=crash dump written", "SORVANE_TEST_PAUSE_MARK=" + mark});
  const TargetRun crashed = run_target({"segv"}, paused, tree_.path("out.txt"));
  ASSERT_TRUE(WIFSIGNALED(crashed.status)) << crashed.status;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!std::filesystem::exists(mark) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const pid_t reporter = std::atoi(sorvane::testing::read_text(mark).c_str());
  // Also guards the kill below: an empty or missing mark gives 0, and kill with 0 would signal the
  // test's own process group.
  ASSERT_GT(reporter, 0);
  const std::vector<std::string> dumps = sorvane::testing::names_in(tmp_);
  ASSERT_EQ(dumps.size(), 1u);
  // Makes the dump old enough to be removed, so that what protects it in the next run is the
  // reporter still at work and not its age.
  age_by(tmp_ + "/" + dumps[0], 120);

  run_target({"children"}, environment(), tree_.path("while.txt"));
  EXPECT_EQ(sorvane::testing::names_in(tmp_), dumps) << "the dump of a reporter at work was removed";
  // SIGKILL can't be caught, so the reporter gets no chance to delete its dump.
  ASSERT_EQ(kill(reporter, SIGKILL), 0);
  // The next start must wait until the reporter has ended and its lock is released. This loop uses
  // what is left of the same 30 seconds.
  while (!process_gone(reporter) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(sorvane::testing::names_in(tmp_), dumps) << "the killed reporter left nothing to remove";
  run_target({"children"}, environment(), tree_.path("after.txt"));
  EXPECT_EQ(sorvane::testing::names_in(tmp_), std::vector<std::string>{});
}

}  // namespace
}  // namespace sorvane::crash_reporting
