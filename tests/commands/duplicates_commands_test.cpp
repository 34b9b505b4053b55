// The duplicate and folder-comparison commands end to end through sorvane-invoke.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/command_args.h"
#include "support/harness_client.h"
#include "support/private_mounts.h"
#include "support/temp_tree.h"

namespace sorvane::testing {
namespace {

using testing::canonical;

// A harness with a current scan of `folder`.
void scan_folder(HarnessClient& h, const std::string& folder, int id = 100) {
  // The scan takes its folder from the queued picker answers, so the pick has to be sent before
  // the request.
  h.send({{"picks", {folder}}});
  // The default id of 100 keeps clear of the small ids the tests use for their own requests.
  h.request(id, "scan", scan_args());
  // A failed ASSERT leaves only this helper; the calling test carries on and fails at a later
  // step.
  ASSERT_TRUE(h.answer(id).contains("ok"));
}

// Keeps the order of the answer unsorted, so that callers can check that order itself.
std::vector<std::string> paths_of(const HJson& group) {
  std::vector<std::string> v;
  for (const auto& f : group["files"]) v.push_back(f["path"]);
  return v;
}

TEST(DuplicatesCommands, AScannedFolderGroupsIdenticalFilesInPathOrderAndAFifoNeverHangs) {
  TempTree t, home;
  for (const char* name : {"c.txt", "a.txt", "sub/b.txt", "pipe.txt"}) t.file(name, "identical bytes");
  // Has the same 15 bytes of length as the others and differs only in the last one, so size alone
  // cannot rule it out and its content must be compared.
  t.file("near.txt", "identical byteZ");
  HarnessClient h(home.root());
  scan_folder(h, t.root());
  // The swap comes after the scan, so the scan still knows pipe.txt as an ordinary 15-byte file. A
  // plain open of a FIFO for reading waits for a writer, and here none ever comes.
  std::filesystem::remove(t.path("pipe.txt"));
  t.fifo("pipe.txt");  // a FIFO in a scanned file's place
  h.request(1, "duplicates", {{"scope", "All files"}});
  const HJson page = h.answer(1)["ok"];
  const std::string root = canonical(t.root());
  // An ASSERT, because groups[0] is read next and must exist.
  ASSERT_EQ(page["total"], 1);
  EXPECT_EQ(paths_of(page["groups"][0]),
            (std::vector<std::string>{root + "/a.txt", root + "/c.txt", root + "/sub/b.txt"}));
  // Only the FIFO counts as skipped. near.txt was comparable and merely matched nothing.
  EXPECT_EQ(page["skipped"], 1);
  // Groups are numbered from 1, so groups[0] of the page is number 1 here. A group whose files are
  // still identical answers null.
  h.request(2, "recheck_duplicate_group", {{"session", page["session"]}, {"number", 1}});
  EXPECT_EQ(h.answer(2), (HJson{{"id", 2}, {"ok", nullptr}}));
  h.finish();
}

TEST(DuplicatesCommands, AStaleSessionAndARescanAnswerTheirSentences) {
  TempTree t, home;
  t.file("a", "same");
  t.file("b", "same");
  HarnessClient h(home.root());
  scan_folder(h, t.root());
  h.request(1, "duplicates", {{"scope", "All files"}});
  const uint64_t first = h.answer(1)["ok"]["session"];
  h.request(2, "duplicates", {{"scope", "All files"}});
  const uint64_t second = h.answer(2)["ok"]["session"];
  // Each search draws the next id, even when it repeats the same scope.
  EXPECT_EQ(second, first + 1);
  h.request(3, "duplicate_page", {{"session", first}, {"page", 0}});
  // Only the newest comparison is kept, so the second search has already replaced the first
  // session.
  EXPECT_EQ(h.answer(3)["err"], "Comparison expired. Compare files again.");
  h.request(4, "scan", scan_args({.refresh = true}));
  ASSERT_TRUE(h.answer(4).contains("ok"));
  // No later search has replaced this session, so its refusal comes from the rescan alone. That is
  // why the sentence differs from the one for an expired comparison.
  h.request(5, "duplicate_page", {{"session", second}, {"page", 0}});
  EXPECT_EQ(h.answer(5)["err"], "Compare files again.");
  h.request(6, "recheck_duplicate_group", {{"session", second}, {"number", 1}});
  EXPECT_EQ(h.answer(6)["err"], "Compare files again.");
  h.finish();
}

TEST(DuplicatesCommands, CancelDuringALargeHashStopsBeforeTheFileIsRead) {
  TempTree t, home;
  constexpr uint64_t size = 8ull << 30;  // sparse: nothing is written, reading it still takes seconds
  // resize_file extends the empty file with a hole that reads as zeros. Equal sizes make both
  // files candidates, so their content has to be hashed.
  for (const char* name : {"big1", "big2"}) std::filesystem::resize_file(t.file(name, ""), size);
  HarnessClient h(home.root());
  scan_folder(h, t.root());
  h.request(1, "duplicates", {{"scope", "All files"}});
  // Answer lines have no "event" key, so its presence is tested before its value.
  const auto is_progress = [](const HJson& l) { return l.contains("event") && l["event"] == "comparison-progress"; };
  // Waiting for a first count above 0 proves that hashing is under way. A cancel sent right after
  // the request could arrive before any reading and would prove nothing.
  h.wait_for([&](const HJson& l) { return is_progress(l) && l["payload"]["bytes"] > 0; });
  h.request(2, "cancel");
  EXPECT_EQ(h.answer(1)["err"], "Comparison cancelled");
  // Each progress event overwrites the value, which leaves the last count reported. It must stay
  // below 8 GiB, the size of one of the two files.
  uint64_t bytes = 0;
  for (const auto& l : h.lines())
    if (is_progress(l)) bytes = l["payload"]["bytes"];
  EXPECT_GT(bytes, 0u);
  EXPECT_LT(bytes, size);
  h.finish();
}

TEST(DuplicatesCommands, RecheckOfTwo300000ByteFilesReads600000Bytes) {
  TempTree t, home;
  t.sized_file("one", 300'000, 'z');
  t.sized_file("two", 300'000, 'z');
  HarnessClient h(home.root());
  scan_folder(h, t.root());
  h.request(1, "duplicates", {{"scope", "All files"}});
  const HJson page = h.answer(1)["ok"];
  // The search has sent progress events of its own. Remembering the number of lines so far lets
  // the loop below collect only those of the recheck.
  const std::size_t before = h.lines().size();
  h.request(2, "recheck_duplicate_group", {{"session", page["session"]}, {"number", 1}});
  EXPECT_EQ(h.answer(2)["ok"], nullptr);
  std::vector<HJson> events;
  const auto lines = h.lines();
  for (std::size_t i = before; i < lines.size(); ++i)
    if (lines[i].contains("event")) events.push_back(lines[i]["payload"]);
  // The checks below need at least one reading event followed by the two closing ones.
  ASSERT_GE(events.size(), 3u);
  // Reading may report at most 98 percent; 99 and 100 are kept for the last two events. Writing
  // the bound as i + 2 < size avoids subtracting from an unsigned size.
  for (std::size_t i = 0; i + 2 < events.size(); ++i) EXPECT_LE(events[i]["percent"].get<double>(), 98.0);
  EXPECT_EQ(events[events.size() - 2]["percent"], 99.0);
  // Both files are read in full: 2 x 300,000 = 600,000 bytes.
  EXPECT_EQ(events.back(), (HJson{{"phase", "Confirming file identities"},
                                  {"files", 2},
                                  {"total", 2},
                                  {"bytes", 600000},
                                  {"groups", 1},
                                  {"skipped", 0},
                                  {"percent", 100.0}}));
  h.finish();
}

TEST(DuplicatesCommands, WithoutACurrentScanTheFirstSessionIsOneAndEmpty) {
  TempTree home;
  // A "wait" line holds back the lines after it until that id is answered. Without it a page could
  // be asked for before its search has stored a session.
  const auto lines = run_harness(
      home.root(), {
                       {{"id", 1}, {"cmd", "duplicate_page"}, {"args", {{"session", 1}, {"page", 0}}}},
                       {{"wait", 1}},
                       {{"id", 2}, {"cmd", "duplicates"}, {"args", {{"scope", "All files"}}}},
                       {{"wait", 2}},
                       {{"id", 3}, {"cmd", "duplicate_page"}, {"args", {{"session", 1}, {"page", 1}}}},
                       {{"id", 4}, {"cmd", "recheck_duplicate_group"}, {"args", {{"session", 1}, {"number", 1}}}},
                       // Both answer about session 1 only while it is stored, and their tasks
                       // run in any order: the next search, which replaces it, waits for both.
                       {{"wait", 3}},
                       {{"wait", 4}},
                       {{"id", 5}, {"cmd", "duplicates"}, {"args", {{"scope", "Photos"}}}},
                       {{"wait", 5}},
                       {{"id", 6}, {"cmd", "duplicate_page"}, {"args", {{"session", 1}, {"page", 0}}}},
                   });
  // Asked before any search, so there is no comparison to page through.
  EXPECT_EQ(answer_of(lines, 1)["err"], "Compare files again.");
  // An empty result still has one page, and a search without a current scan still draws a session
  // id.
  EXPECT_EQ(answer_of(lines, 2)["ok"], (HJson{{"session", 1},
                                              {"page", 0},
                                              {"pages", 1},
                                              {"total", 0},
                                              {"skipped", 0},
                                              {"aliases", 0},
                                              {"groups", HJson::array()}}));
  // Pages count from 0, so with pages at 1 the page number 1 is already past the end.
  EXPECT_EQ(answer_of(lines, 3)["err"], "Invalid comparison page.");
  EXPECT_EQ(answer_of(lines, 4)["err"], "Unknown comparison group.");
  // The second search draws id 2 although the first found nothing, and by replacing session 1 it
  // makes the next answer an expired one.
  EXPECT_EQ(answer_of(lines, 5)["ok"]["session"], 2);
  EXPECT_EQ(answer_of(lines, 6)["err"], "Comparison expired. Compare files again.");
  std::vector<HJson> events;
  for (const auto& l : lines)
    if (l.contains("event")) events.push_back(l);
  ASSERT_EQ(events.size(), 6u);  // three for each search without candidates
  // With a total of 0 the percentage is still a plain 0.0.
  EXPECT_EQ(events[0], (HJson{{"event", "comparison-progress"},
                              {"payload",
                               {{"phase", "Hashing same-size files"},
                                {"files", 0},
                                {"total", 0},
                                {"bytes", 0},
                                {"groups", 0},
                                {"skipped", 0},
                                {"percent", 0.0}}}}));
}

TEST(CompareFoldersCommand, CopiesMatchAndALinkInsideEachStopsTheComparison) {
  TempTree t;
  for (const char* top : {"a", "b"}) {
    t.file(std::string(top) + "/x.txt", "same");
    t.file(std::string(top) + "/sub/y.txt", "also same");
  }
  // Each command uses up one entry of picks: first the two folders, given as b then a, and then
  // null for a cancelled picker.
  const auto lines = run_harness(t.root(), {
                                               {{"picks", {{t.path("b"), t.path("a")}, nullptr}}},
                                               {{"id", 1}, {"cmd", "compare_folders"}},
                                               {{"wait", 1}},
                                               {{"id", 2}, {"cmd", "compare_folders"}},
                                           });
  // The paths come back sorted, not in the order picked. The bytes are those of one copy: 4 for
  // "same" and 9 for "also same" make 13, not 26.
  EXPECT_EQ(answer_of(lines, 1)["ok"],
            HJson::array({{{"paths", {t.path("a"), t.path("b")}}, {"files", 2}, {"bytes", 13}}}));
  EXPECT_EQ(answer_of(lines, 2)["ok"], nullptr);

  // Both links are alike and point inside their own folder, yet a link of any target ends the
  // comparison.
  t.symlink("a/link", "x.txt");
  t.symlink("b/link", "x.txt");
  // The arrays are spelled out because a braced list holding one pair of strings would become a
  // JSON object, with the first path as its key.
  const auto linked = run_harness(t.root(), {{{"picks", HJson::array({HJson::array({t.path("a"), t.path("b")})})}},
                                             {{"id", 1}, {"cmd", "compare_folders"}}});
  EXPECT_EQ(answer_of(linked, 1)["err"],
            "A link, cloud placeholder or special file prevents a complete folder comparison.");
}

// A folder swapped for a link to "/" while the comparison waits at it: the comparison never
// follows it and never answers a match that contains what lies behind it.
TEST(CompareFoldersCommand, AFolderSwappedForALinkMidWalkFailsTheComparison) {
  TempTree t;
  t.file("a/sub/x.txt", "same");
  t.file("b/sub/x.txt", "same");
  // Resolved before the swap; afterwards the same call would follow the link and give "/".
  const std::string sub = canonical(t.path("a/sub"));
  TempTree home;
  HarnessClient h(home.root());
  // The pause must be set before the request, or the walk could pass the folder first.
  h.send(HJson{{"pause_walk_at", sub}});
  h.send({{"picks", HJson::array({HJson::array({t.path("a"), t.path("b")})})}});
  h.request(1, "compare_folders");
  // From here until resume_walk the comparison stands still at the folder, so the swap below
  // cannot race with it.
  h.wait_for([](const HJson& l) { return l.contains("paused"); });
  ASSERT_EQ(std::rename(sub.c_str(), (sub + ".moved").c_str()), 0);
  ASSERT_EQ(::symlink("/", sub.c_str()), 0);
  h.send(HJson{{"resume_walk", true}});
  // This is the sentence for a folder that cannot be read, not the one for links found in a
  // listing.
  EXPECT_EQ(h.answer(1)["err"], "A folder could not be read. Choose fully accessible folders.");
  h.finish();
}

// Mode bits do not hold root back, so the harness runs as user 65534. The test itself needs the
// rights to change owners and to switch users.
TEST(CompareFoldersCommand, UnreadableFilesAndFoldersAnswerTheirSentences) {
  // The root of the tree is opened to other users below, so that the failures come only from the
  // two restricted entries.
  TempTree t;
  ::chmod(t.root().c_str(), 0755);
  t.file("a/x.txt", "same");
  t.file("b/x.txt", "same");
  // With mode 0600 the harness can see this file in the listing but cannot open it, while d/locked
  // cannot even be listed. The two cases answer different sentences.
  t.file("c/secret.txt", "same");
  ::chmod(t.path("c/secret.txt").c_str(), 0600);
  t.file("d/locked/x.txt", "same");
  ::chmod(t.path("d/locked").c_str(), 0700);
  // The harness gets a home owned by the user it runs as, since the test's own folders do not
  // belong to that user.
  const std::string home = t.folder("nobody");
  ::chown(home.c_str(), 65534, 65534);
  HarnessClient h(home, "", {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  h.send({{"picks", HJson::array({HJson::array({t.path("a"), t.path("c")}), HJson::array({t.path("a"), t.path("d")}),
                                  HJson::array({t.path("a"), t.path("b")})})}});
  h.request(1, "compare_folders");
  // The unreadable file fails the comparison even though its name has no counterpart in a.
  EXPECT_EQ(h.answer(1)["err"], "A file changed or could not be read.");
  h.request(2, "compare_folders");
  EXPECT_EQ(h.answer(2)["err"], "A folder could not be read. Choose fully accessible folders.");
  // The control case: two readable folders match under the same user, so the errors above come
  // from the modes and not from the setup.
  h.request(3, "compare_folders");
  EXPECT_EQ(h.answer(3)["ok"].size(), 1u);
  h.finish();
}

// Drives on this build are mount roots. Each is walked: drives with different contents never match,
// a drive compared with a copy of itself matches with its counts, and a scan of one finds its
// duplicates.
TEST(CompareFoldersCommand, DrivesThatAreMountRootsAreWalked) {
  // This comes before the mounts and before the harness starts, because a child process inherits
  // the namespace and would otherwise not see them. Where it is not permitted the test is skipped
  // with the reason.
  if (std::string why; !enter_private_mount_namespace(why)) GTEST_SKIP() << why;
  TempTree t, home;
  // The mounts are declared after t and so are destroyed before the tree that holds their mount
  // points.
  const TestMount a = TestMount::tmpfs(t.folder("a"));
  const TestMount b = TestMount::tmpfs(t.folder("b"));
  const TestMount c = TestMount::tmpfs(t.folder("c"));
  ASSERT_TRUE(a.ok() && b.ok() && c.ok()) << a.why();
  // The files are written after mounting; anything put there earlier would be hidden beneath the
  // mounts.
  t.file("a/x.txt", "same");
  t.file("a/y.txt", "same");
  t.file("b/x.txt", "other");
  t.file("c/x.txt", "same");
  t.file("c/y.txt", "same");
  HarnessClient h(home.root());
  h.send(
      {{"picks", HJson::array({HJson::array({t.path("a"), t.path("b")}), HJson::array({t.path("a"), t.path("c")})})}});
  h.request(1, "compare_folders");
  // No match is an empty array, which keeps it apart from the null of a cancelled picker.
  EXPECT_EQ(h.answer(1)["ok"], HJson::array());
  h.request(2, "compare_folders");
  // Two files of 4 bytes each make 8, again counted for one copy.
  EXPECT_EQ(h.answer(2)["ok"], HJson::array({{{"paths", {t.path("a"), t.path("c")}}, {"files", 2}, {"bytes", 8}}}));
  scan_folder(h, t.path("a"));
  h.request(3, "duplicates", {{"scope", "All files"}});
  EXPECT_EQ(h.answer(3)["ok"]["total"], 1);
  h.finish();
}

}  // namespace
}  // namespace sorvane::testing
