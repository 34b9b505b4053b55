// What a scan leaves behind, end to end through sorvane-invoke: its history entry, its cache file,
// and the restore of that file; bad caches that the restore refuses.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>

#include "cache/scan_index.h"
#include "platform/paths.h"
#include "support/command_args.h"
#include "support/gzip_files.h"
#include "support/harness_client.h"
#include "support/temp_tree.h"

namespace sorvane::testing {
namespace {

// Drives scans, history and cache restores by feeding a list of JSON requests to run_harness
// inside a temporary home, then checks the lines that come back. Answers are looked up by request
// id, and phase events are collected apart from them. The wait lines put a request after the one
// whose result it builds on, such as a restore after the scan that saved the cache. Where the
// cache file itself matters, a test unpacks it with zcat or forges it with write_gz under the name
// that scan_index_name gives for a root.
constexpr const char* restore_text = "Could not load this saved scan. Choose another scan or refresh this location.";

// A fixture folder to scan, inside the test's home.
std::string make_tree(TempTree& home) {
  // The sizes are spelled out again in the expectations: 3 files, 3000 + 2000 + 100 = 5100 bytes,
  // of which Photos hold 3000 and Documents 2100. Changing a file here means changing those too.
  home.sized_file("tree/photos/a.jpg", 3000);
  home.sized_file("tree/docs/b.pdf", 2000);
  home.sized_file("tree/c.txt", 100);
  // The tests compare this string with the root in answers, history and cache header, so it has to
  // be the canonical spelling. The files are made first so that the folder exists by now.
  return *platform::canonicalize(home.path("tree"));
}

// Gathers phase payloads in output order over the whole run, not per request, so two scans in one
// run yield one combined list.
std::vector<std::string> phases(const std::vector<HJson>& lines) {
  std::vector<std::string> names;
  for (const auto& l : lines)
    if (l.contains("event") && l["event"] == "phase") names.push_back(l["payload"].get<std::string>());
  return names;
}

// Returns the first line carrying the id and passes over events, which have none. With no such
// line it records a failure but lets the test go on with a null value, which is why callers assert
// on the shape before reading further.
HJson answer_to(const std::vector<HJson>& lines, int id) {
  for (const auto& l : lines)
    if (l.contains("id") && l["id"] == id) return l;
  ADD_FAILURE() << "no answer to request " << id;
  return HJson();
}

// Unpacks with the system's own tool, so the cache is checked as an ordinary gzip file and not
// just as something the program can read back itself.
std::string zcat(const std::string& file) {
  FILE* pipe = popen(("zcat '" + file + "'").c_str(), "r");
  EXPECT_NE(pipe, nullptr);
  std::string out;
  char buf[4096];
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  // pclose hands back the exit status of the command, so a damaged or missing file fails here even
  // if some text was read.
  EXPECT_EQ(pclose(pipe), 0);
  return out;
}

using testing::write_gz;

TEST(ScanMemory, TwoScansOfOneFolderGiveTwoHistoryEntries) {
  TempTree home;
  const std::string root = make_tree(home);
  const auto lines = run_harness(home.root(), {
                                                  {{"picks", {root}}},
                                                  {{"id", 1}, {"cmd", "scan"}, {"args", scan_args()}},
                                                  {{"wait", 1}},
                                                  {{"id", 2}, {"cmd", "scan"}, {"args", scan_args({.refresh = true})}},
                                                  {{"wait", 2}},
                                                  {{"id", 3}, {"cmd", "history"}},
                                              });
  const HJson first = answer_to(lines, 1);
  ASSERT_TRUE(first.contains("ok")) << first.dump();
  EXPECT_FALSE(first["ok"]["saved"]);
  // One phase per scan: saving adds a second one, "Saving local index", which must not show up
  // when the scan is not remembered.
  EXPECT_EQ(phases(lines), (std::vector<std::string>{"Organizing storage", "Organizing storage"}));
  const HJson history = answer_to(lines, 3)["ok"];
  ASSERT_EQ(history.size(), 2u) << history.dump();
  EXPECT_EQ(history[0]["root"], root);
  EXPECT_EQ(history[0]["current"]["files"], 3);
  EXPECT_EQ(history[0]["current"]["bytes"], 5100);
  EXPECT_EQ(history[0]["current"]["errors"], 0);
  // The category totals must add up to the byte total, whatever labels the files were given.
  uint64_t category_bytes = 0;
  for (const auto& [label, bytes] : history[0]["current"]["categories"].items())
    category_bytes += bytes.get<uint64_t>();
  EXPECT_EQ(category_bytes, 5100u);
  // The newest entry comes first: index 0 is the refresh, and its previous holds the figures of
  // the first scan. That first scan had nothing before it, hence the null below.
  EXPECT_EQ(history[0]["previous"], history[1]["current"]);
  EXPECT_EQ(history[1]["previous"], nullptr);
}

// The history keeps the categories of the answered list, a device backup's files relabelled,
// whether or not the scan saves its cache before recording.
TEST(ScanMemory, TheHistoryKeepsRelabelledCategoriesWithAndWithoutSaving) {
  for (const bool remember : {false, true}) {
    SCOPED_TRACE(remember ? "remembered" : "not remembered");
    // A fresh home for each round keeps the history at exactly one entry.
    TempTree home;
    const std::string root = make_tree(home);
    // These three files together mark tree/phone as a device backup. They add 3 files and 30
    // bytes, giving the 6 files and 5130 bytes expected below.
    for (const char* marker : {"tree/phone/Info.plist", "tree/phone/Manifest.plist", "tree/phone/Manifest.db"})
      home.sized_file(marker, 10);
    const auto lines =
        run_harness(home.root(), {
                                     {{"picks", {root}}},
                                     {{"id", 1}, {"cmd", "scan"}, {"args", scan_args({.remember = remember})}},
                                     {{"wait", 1}},
                                     {{"id", 2}, {"cmd", "history"}},
                                 });
    const HJson scan = answer_to(lines, 1);
    ASSERT_TRUE(scan.contains("ok")) << scan.dump();
    EXPECT_EQ(scan["ok"]["saved"], remember);
    EXPECT_EQ(scan["ok"]["history_failed"], false);
    const HJson history = answer_to(lines, 2)["ok"];
    ASSERT_EQ(history.size(), 1u) << history.dump();
    EXPECT_EQ(history[0]["current"]["files"], 6);
    EXPECT_EQ(history[0]["current"]["bytes"], 5130);
    EXPECT_EQ(history[0]["current"]["categories"], (HJson{{"Documents", 2100}, {"Photos", 3000}, {"iOS backups", 30}}));
  }
}

TEST(ScanMemory, AFolderInPlaceOfTheDatabaseFailsOnlyTheRecording) {
  TempTree home;
  const std::string root = make_tree(home);
  // A folder under the database's name cannot be opened as a database file, so recording fails
  // while the scan itself has all it needs.
  home.folder(data_relative("history.sqlite"));
  const auto lines = run_harness(home.root(), {
                                                  {{"picks", {root}}},
                                                  {{"id", 1}, {"cmd", "scan"}, {"args", scan_args()}},
                                                  {{"wait", 1}},
                                                  {{"id", 2}, {"cmd", "history"}},
                                                  {{"id", 3}, {"cmd", "scan"}, {"args", scan_args({.refresh = true})}},
                                              });
  const HJson scan = answer_to(lines, 1);
  ASSERT_TRUE(scan.contains("ok")) << scan.dump();
  EXPECT_EQ(scan["ok"]["history_failed"], true);
  EXPECT_EQ(scan["ok"]["count"], 3);
  const HJson history = answer_to(lines, 2);
  ASSERT_TRUE(history.contains("err")) << history.dump();
  EXPECT_FALSE(history["err"].get<std::string>().empty());
  // The scan became current all the same: a refresh finds its root.
  EXPECT_EQ(answer_to(lines, 3)["ok"]["root"], root);
}

TEST(ScanMemory, ARememberedScanIsListedAndRestoredWithTheSameItems) {
  TempTree home;
  const std::string root = make_tree(home);
  const auto lines = run_harness(home.root(), {
                                                  {{"picks", {root}}},
                                                  {{"id", 1}, {"cmd", "scan"}, {"args", scan_args({.remember = true})}},
                                                  {{"wait", 1}},
                                                  {{"id", 2}, {"cmd", "saved_scans"}},
                                                  {{"wait", 2}},
                                                  {{"id", 3}, {"cmd", "restore"}, {"args", {{"root", root}}}},
                                                  {{"wait", 3}},
                                                  {{"id", 4}, {"cmd", "restore"}},
                                              });
  const HJson scan = answer_to(lines, 1)["ok"];
  ASSERT_TRUE(scan.is_object());
  EXPECT_EQ(scan["saved"], true);
  // The exact list also shows that the two restores report no phase of their own.
  EXPECT_EQ(phases(lines), (std::vector<std::string>{"Organizing storage", "Saving local index"}));

  const std::string file = platform::join_path(data_folder(home), cache::scan_index_name(root));
  ASSERT_TRUE(std::filesystem::is_regular_file(file)) << file;
  const std::string text = zcat(file);
  const auto first_break = text.find('\n');
  ASSERT_NE(first_break, std::string::npos);
  // The header line is a JSON array that starts with the stamp and the root and ends with the
  // number of entries, here 3.
  EXPECT_EQ(HJson::parse(text.substr(0, first_break)), (HJson{scan["stamp"], root, 0, 0, 3}));
  // One header and three entries, each ended by a line break, make 4.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);

  EXPECT_EQ(answer_to(lines, 2)["ok"], (HJson{{{"root", root}, {"stamp", scan["stamp"]}, {"count", 3}}}));
  // Request 3 names the root and request 4 names none; with a single saved scan both must give the
  // same result.
  for (int id : {3, 4}) {
    const HJson restored = answer_to(lines, id)["ok"];
    ASSERT_TRUE(restored.is_object()) << answer_to(lines, id).dump();
    EXPECT_EQ(restored["cached"], true);
    EXPECT_EQ(restored["root"], root);
    EXPECT_EQ(restored["items"], scan["items"]);
    EXPECT_EQ(restored["count"], scan["count"]);
    EXPECT_EQ(restored["stamp"], scan["stamp"]);
    EXPECT_EQ(restored["sources"], scan["sources"]);
  }
}

TEST(ScanMemory, RestoreWithoutSavedScans) {
  TempTree home;
  const auto lines = run_harness(home.root(), {
                                                  {{"id", 1}, {"cmd", "restore"}},
                                                  {{"wait", 1}},
                                                  {{"id", 2}, {"cmd", "restore"}, {"args", {{"root", "/nowhere"}}}},
                                              });
  // With no root asked for, having nothing saved is a plain null answer; asking for a root that
  // has no cache is an error.
  EXPECT_EQ(answer_to(lines, 1), (HJson{{"id", 1}, {"ok", nullptr}}));
  EXPECT_EQ(answer_to(lines, 2), (HJson{{"id", 2}, {"err", restore_text}}));
}

TEST(ScanMemory, BadCachesAreRefusedAndTheCurrentScanStays) {
  TempTree home;
  const std::string root = make_tree(home);
  const std::string folder = data_folder(home);
  // The forged caches are written before the first run, so the data folder has to be made here.
  std::filesystem::create_directories(folder);
  const std::string bad = "/bad";
  const std::string named = platform::join_path(folder, cache::scan_index_name(bad));
  // Promises two entries, so a case that supplies one or three is wrong by its count alone.
  const std::string header = "[7,\"/bad\",0,0,2]\n";
  struct Case {
    const char* what;
    std::function<void()> make;
  };
  const std::vector<Case> cases{
      {"an entry outside the root", [&] { write_gz(named, header + "[\"/bad/a\",1,1]\n[\"/etc/passwd\",1,1]\n"); }},
      {"a .. entry", [&] { write_gz(named, header + "[\"/bad/a\",1,1]\n[\"/bad/../etc/passwd\",1,1]\n"); }},
      {"a count one too high", [&] { write_gz(named, header + "[\"/bad/a\",1,1]\n"); }},
      {"a count one too low",
       [&] { write_gz(named, header + "[\"/bad/a\",1,1]\n[\"/bad/b\",1,1]\n[\"/bad/c\",1,1]\n"); }},
      {"a trailing empty line", [&] { write_gz(named, header + "[\"/bad/a\",1,1]\n[\"/bad/b\",1,1]\n\n"); }},
      {"an entry outside the root after blocks of sound ones",
       [&] {
         std::string lines;
         // About 4.7 MB of valid lines precede the bad one, and the header's 40001 counts it too,
         // so only its path can cause the refusal.
         for (int i = 0; i < 40000; ++i) lines += "[\"/bad/" + std::string(100, 'f') + std::to_string(i) + "\",1,1]\n";
         write_gz(named, "[7,\"/bad\",0,0,40001]\n" + lines + "[\"/etc/passwd\",1,1]\n");
       }},
      {"a 200 KB header line", [&] { write_gz(named, "[7,\"/bad" + std::string(200 * 1024, 'x') + "\",0,0,0]\n"); }},
      {"a gzip bomb", [&] { write_gz(named, std::string(64u << 20, 'a')); }},
      {"a folder with the cache's name", [&] { std::filesystem::create_directory(named); }},
      {"a link with the cache's name",
       [&] {
         const std::string real = home.path("elsewhere.gz");
         // A well-formed cache with no entries: being reached through a link is all that is wrong
         // with it.
         write_gz(real, "[7,\"/bad\",0,0,0]\n");
         std::filesystem::create_symlink(real, named);
       }},
  };
  for (const auto& c : cases) {
    // Clears whatever the last case left, be it file, folder or link; create_symlink would throw
    // on a name already taken.
    std::filesystem::remove_all(named);
    c.make();
    const auto lines =
        run_harness(home.root(), {
                                     {{"picks", {root}}},
                                     {{"id", 1}, {"cmd", "scan"}, {"args", scan_args()}},
                                     {{"wait", 1}},
                                     {{"id", 2}, {"cmd", "restore"}, {"args", {{"root", bad}}}},
                                     {{"wait", 2}},
                                     {{"id", 3}, {"cmd", "scan"}, {"args", scan_args({.refresh = true})}},
                                 });
    EXPECT_EQ(answer_to(lines, 2), (HJson{{"id", 2}, {"err", restore_text}})) << c.what;
    // The refresh must still find the scanned root, not "/bad", which shows that the refused
    // restore left the current scan alone.
    EXPECT_EQ(answer_to(lines, 3)["ok"]["root"], root) << c.what;
  }
}

}  // namespace
}  // namespace sorvane::testing
