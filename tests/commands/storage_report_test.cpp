// `sorvane --storage-report FOLDER` end to end: the exact output, the edge folders, the 500
// largest, and the exit codes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "scan/category.h"
#include "support/private_mounts.h"
#include "support/temp_tree.h"

extern char** environ;

namespace sorvane::testing {
namespace {

struct ProcessRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

std::string sorvane_binary() {
  const char* dir = std::getenv("SORVANE_BIN");
  return std::filesystem::absolute(std::string(dir ? dir : "build/bin") + "/sorvane").string();
}

// Runs `argv_text`, in `cwd` when given. With `close_stdout`, standard output is a pipe whose
// reading end is already closed.
ProcessRun run_process(std::vector<std::string> argv_text, const std::string& cwd = "", bool close_stdout = false) {
  TempTree scratch;
  const std::string err_path = scratch.path("stderr");
  int out_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  std::vector<char*> argv;
  for (auto& s : argv_text) argv.push_back(s.data());
  argv.push_back(nullptr);
  if (close_stdout) close(out_pipe[0]);
  pid_t pid;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out_pipe[1]);
  if (rc != 0) throw std::runtime_error("cannot start " + argv_text[0]);
  ProcessRun run;
  if (!close_stdout) {
    char buf[65536];
    for (ssize_t n; (n = read(out_pipe[0], buf, sizeof buf)) > 0;) run.out.append(buf, static_cast<std::size_t>(n));
    close(out_pipe[0]);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.err = read_text(err_path);
  return run;
}

// Runs sorvane with `args`.
ProcessRun run_sorvane(const std::vector<std::string>& args, const std::string& cwd = "", bool close_stdout = false) {
  std::vector<std::string> argv_text{sorvane_binary()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  return run_process(std::move(argv_text), cwd, close_stdout);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string cat_of(const std::string& path) { return std::string(scan::label(scan::storage_category(path))); }

std::string item_text(const std::string& path, uint64_t size, const std::string& cat) {
  return nlohmann::json{{"cat", cat}, {"path", path}, {"size", size}, {"summary", false}}.dump();
}

// The report's first line exactly, and its folder lines in any order.
void expect_report(const ProcessRun& run, const std::string& object, std::vector<std::string> folder_lines) {
  EXPECT_EQ(run.exit_code, 0) << run.err;
  ASSERT_FALSE(run.out.empty());
  EXPECT_EQ(run.out.back(), '\n');
  auto lines = lines_of(run.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], object);
  lines.erase(lines.begin());
  std::sort(lines.begin(), lines.end());
  std::sort(folder_lines.begin(), folder_lines.end());
  EXPECT_EQ(lines, folder_lines);
}

TEST(StorageReport, WholeOutputOfASmallFolder) {
  TempTree t;
  const std::string r = t.root();
  t.sized_file("sub/a.txt", 10);
  t.sized_file("sub/b.txt", 20);
  t.sized_file("sub/c.jpg", 30);
  t.sized_file("top.mp4", 5);
  t.file("empty", "");
  t.symlink("link", r + "/sub");
  t.sized_file("dev/Info.plist", 3);  // a device backup: everything in it is "iOS backups"
  t.sized_file("dev/Manifest.plist", 2);
  t.sized_file("dev/Manifest.db", 1);

  const std::string object =
      R"({"count":7,"denied":[],"errors":0,"largest":[)" + item_text(r + "/sub/c.jpg", 30, cat_of(r + "/sub/c.jpg")) +
      "," + item_text(r + "/sub/b.txt", 20, cat_of(r + "/sub/b.txt")) + "," +
      item_text(r + "/sub/a.txt", 10, cat_of(r + "/sub/a.txt")) + "," +
      item_text(r + "/top.mp4", 5, cat_of(r + "/top.mp4")) + "," + item_text(r + "/dev/Info.plist", 3, "iOS backups") +
      "," + item_text(r + "/dev/Manifest.plist", 2, "iOS backups") + "," +
      item_text(r + "/dev/Manifest.db", 1, "iOS backups") + R"(],"root":")" + r + R"(","skipped":1})";
  std::map<std::pair<std::string, std::string>, uint64_t> totals;
  totals[{r + "/sub", cat_of(r + "/sub/a.txt")}] += 10;
  totals[{r + "/sub", cat_of(r + "/sub/b.txt")}] += 20;
  totals[{r + "/sub", cat_of(r + "/sub/c.jpg")}] += 30;
  totals[{r, cat_of(r + "/top.mp4")}] += 5;
  totals[{r + "/dev", "iOS backups"}] += 6;
  std::vector<std::string> folder_lines;
  for (const auto& [key, bytes] : totals) folder_lines.push_back(nlohmann::json{key.first, key.second, bytes}.dump());

  const ProcessRun run = run_sorvane({"--storage-report", r});
  expect_report(run, object, folder_lines);
  EXPECT_EQ(run.err, "");  // a walk this short reports no progress
}

// Every folder's lines, summed over their categories, against the files found directly in it by
// an independent walk. The report runs on "." inside `root`, so that item paths are short.
void expect_folder_sums_match(const std::string& root) {
  namespace fs = std::filesystem;
  std::map<std::string, uint64_t> expected;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    if (!fs::is_regular_file(it->symlink_status()) || it->file_size() == 0) continue;
    const fs::path folder = fs::path(".") / fs::relative(it->path().parent_path(), root);
    expected[folder.lexically_normal() == "." ? "." : "./" + folder.lexically_normal().string()] += it->file_size();
  }
  const ProcessRun run = run_sorvane({"--storage-report", "."}, root);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  auto lines = lines_of(run.out);
  ASSERT_FALSE(lines.empty());
  std::map<std::string, uint64_t> reported;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const auto line = nlohmann::json::parse(lines[i]);
    reported[line[0].get<std::string>()] += line[2].get<uint64_t>();
  }
  EXPECT_EQ(reported, expected);
}

// Short paths keep their characters inside the item; sorting the items for the largest list
// once moved them under the folder totals, which then named the wrong folders.
TEST(StorageReport, FolderLinesEqualTheFilesDirectlyInEachFolder) {
  TempTree t;
  for (int i = 0; i < 40; ++i) {
    const std::string n = std::to_string(i);
    t.sized_file(n + "/" + n, static_cast<uint64_t>(i + 1));
    t.sized_file(n + "/" + std::string(40, 'l') + "/x" + n, static_cast<uint64_t>(100 + i));
    t.sized_file(n + ".t", static_cast<uint64_t>(1000 - i));
  }
  expect_folder_sums_match(t.root());
}

TEST(StorageReport, FolderLinesOfARealFolderCopied) {
  TempTree t;
  const std::filesystem::path source = "/usr/share/doc";
  ASSERT_TRUE(std::filesystem::is_directory(source));
  std::filesystem::copy(source, t.path("doc"),
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
  expect_folder_sums_match(t.path("doc"));
}

// In a private mount namespace: a bind mount of a folder of the same file system and a tmpfs,
// each mounted on a folder inside the scanned tree, are one skipped entry each, never entered.
TEST(StorageReport, MountPointsInsideTheTreeAreSkippedEntries) {
  TempTree t;
  t.sized_file("plain", 7);
  t.sized_file("source/behind", 11);
  t.folder("tree/bind");
  t.folder("tree/ram");
  t.sized_file("tree/kept", 3);
  const std::string tree = t.path("tree");
  const std::string script =
      "mount --bind \"$1/source\" \"$1/tree/bind\" && mount -t tmpfs tmpfs \"$1/tree/ram\" && "
      "head -c 5 /dev/zero > \"$1/tree/ram/inside\" && exec \"$2\" --storage-report \"$1/tree\"";
  const ProcessRun probe = run_process({"/usr/bin/unshare", "-m", "--propagation", "private", "true"});
  if (probe.exit_code != 0) GTEST_SKIP() << "this machine refuses private mount namespaces: " << probe.err;
  const ProcessRun run = run_process(
      {"/usr/bin/unshare", "-m", "--propagation", "private", "sh", "-c", script, "sh", t.root(), sorvane_binary()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const auto report = nlohmann::json::parse(lines_of(run.out).at(0));
  EXPECT_EQ(report["count"], 1);
  EXPECT_EQ(report["largest"][0]["path"], tree + "/kept");
  EXPECT_EQ(report["skipped"], 2);
  EXPECT_EQ(report["errors"], 0);
}

// A drive on this build is a mount point: a report of a folder that is itself the root of a mount
// (a tmpfs, or a bind mount on the same device) lists its files, and a mount inside it stays one
// skipped entry.
TEST(StorageReport, AFolderThatIsTheRootOfAMountIsWalked) {
  if (std::string why; !enter_private_mount_namespace(why)) GTEST_SKIP() << why;
  for (const bool bind : {false, true}) {
    SCOPED_TRACE(bind ? "bind mount" : "tmpfs");
    TempTree t;
    const std::string drive = t.folder("drive");
    const TestMount root = bind ? TestMount::bind(drive, drive) : TestMount::tmpfs(drive);
    ASSERT_TRUE(root.ok()) << root.why();
    t.sized_file("drive/a.txt", 7);
    t.sized_file("drive/sub/b.txt", 5);
    const TestMount inner = TestMount::tmpfs(t.folder("drive/inner"));
    ASSERT_TRUE(inner.ok()) << inner.why();
    t.sized_file("drive/inner/hidden.txt", 9);

    const ProcessRun run = run_sorvane({"--storage-report", drive});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto report = nlohmann::json::parse(lines_of(run.out).at(0));
    ASSERT_EQ(report["count"], 2);
    EXPECT_EQ(report["largest"][0]["path"], drive + "/a.txt");
    EXPECT_EQ(report["skipped"], 1);
    EXPECT_EQ(report["errors"], 0);
  }
}

TEST(StorageReport, TheReportOfTheFileSystemRootListsItsFiles) {
  const ProcessRun run = run_sorvane({"--storage-report", "/"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const auto report = nlohmann::json::parse(lines_of(run.out).at(0));
  EXPECT_EQ(report["root"], "/");
  EXPECT_GT(report["count"], 0);
  ASSERT_FALSE(report["largest"].empty());
  EXPECT_TRUE(report["largest"][0]["path"].get<std::string>().starts_with("/"));
}

TEST(StorageReport, RelativeRootIsReportedAsWritten) {
  TempTree t;
  t.sized_file("sub/a.txt", 10);
  const ProcessRun run = run_sorvane({"--storage-report", "."}, t.root());
  expect_report(run,
                R"({"count":1,"denied":[],"errors":0,"largest":[)" +
                    item_text("./sub/a.txt", 10, cat_of("./sub/a.txt")) + R"(],"root":".","skipped":0})",
                {nlohmann::json{"./sub", cat_of("./sub/a.txt"), 10}.dump()});
}

TEST(StorageReport, EmptyAndMissingFolders) {
  TempTree t;
  const std::string empty = t.folder("empty");
  expect_report(run_sorvane({"--storage-report", empty}),
                R"({"count":0,"denied":[],"errors":0,"largest":[],"root":")" + empty + R"(","skipped":0})", {});

  const std::string missing = t.path("missing");
  expect_report(
      run_sorvane({"--storage-report", missing}),
      R"({"count":0,"denied":[")" + missing + R"("],"errors":1,"largest":[],"root":")" + missing + R"(","skipped":1})",
      {});
}

TEST(StorageReport, NoFolderArgumentIsFatal) {
  const ProcessRun run = run_sorvane({"--storage-report"});
  EXPECT_EQ(run.exit_code, 101);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "scan root\n");
}

TEST(StorageReport, LargestHoldsThe500LargestOf600) {
  TempTree t;
  for (int i = 1; i <= 600; ++i) t.sized_file("files/f" + std::to_string(i) + ".bin", static_cast<uint64_t>(i));
  const ProcessRun run = run_sorvane({"--storage-report", t.root()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const auto lines = lines_of(run.out);
  const auto report = nlohmann::json::parse(lines.at(0));
  EXPECT_EQ(report["count"], 600);
  ASSERT_EQ(report["largest"].size(), 500u);
  for (std::size_t i = 0; i < 500; ++i) EXPECT_EQ(report["largest"][i]["size"], 600 - i);
  uint64_t folder_bytes = 0;
  for (std::size_t i = 1; i < lines.size(); ++i) folder_bytes += nlohmann::json::parse(lines[i])[2].get<uint64_t>();
  EXPECT_EQ(folder_bytes, 600u * 601u / 2u);
}

// The report needs none of the feature libraries: it maps none of them, linked or loaded, so its
// start stays short and small. The loader names every file it maps when LD_DEBUG says so.
TEST(StorageReport, MapsNoFeatureLibrary) {
  TempTree t;
  t.sized_file("photos/a.JPG", 10);
  t.sized_file("music/b.mp3", 20);
  t.sized_file("Backup/Info.plist", 5);
  setenv("LD_DEBUG", "files", 1);
  const ProcessRun run = run_sorvane({"--storage-report", t.root()});
  unsetenv("LD_DEBUG");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  ASSERT_NE(run.err.find("file=libc.so"), std::string::npos) << "the loader printed no files";
  for (const char* library : {"libcrypto", "libssl", "libicuuc", "libzip", "libsqlite3", "libpng", "libjpeg",
                              "libsodium", "libz.", "libdeflate", "libbrotli", "libcurl", "libgio", "libwebkit"})
    EXPECT_EQ(run.err.find(std::string("file=") + library), std::string::npos) << library << " mapped:\n" << run.err;
#ifndef __SANITIZE_ADDRESS__
  // Nor the shared C++ runtime: the program carries its own (the sanitizers' builds do not).
  for (const char* library : {"libstdc++", "libgcc_s"})
    EXPECT_EQ(run.err.find(std::string("file=") + library), std::string::npos) << library << " mapped:\n" << run.err;
#endif
}

TEST(StorageReport, ClosedStandardOutputIsFatal) {
  TempTree t;
  for (int i = 1; i <= 600; ++i) t.sized_file("files/f" + std::to_string(i) + ".bin", 1);  // well over 8 KiB of output
  const ProcessRun run = run_sorvane({"--storage-report", t.root()}, "", true);
  EXPECT_EQ(run.exit_code, 101);
  EXPECT_NE(run.err.find("Broken pipe"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace sorvane::testing
