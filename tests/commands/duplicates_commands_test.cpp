// The duplicate and folder-comparison commands end to end through sorvane-invoke.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/harness_client.h"
#include "support/temp_tree.h"

namespace sorvane::testing {
namespace {

HJson answer_of(const std::vector<HJson>& lines, int id) {
  for (const auto& l : lines)
    if (l.contains("id") && l["id"] == id) return l;
  return HJson();
}

TEST(DuplicatesCommands, WithoutACurrentScanTheFirstSessionIsOneAndEmpty) {
  TempTree home;
  const auto lines = run_harness(
      home.root(), {
                       {{"id", 1}, {"cmd", "duplicate_page"}, {"args", {{"session", 1}, {"page", 0}}}},
                       {{"id", 2}, {"cmd", "duplicates"}, {"args", {{"scope", "All files"}}}},
                       {{"wait", 2}},
                       {{"id", 3}, {"cmd", "duplicate_page"}, {"args", {{"session", 1}, {"page", 1}}}},
                       {{"id", 4}, {"cmd", "recheck_duplicate_group"}, {"args", {{"session", 1}, {"number", 1}}}},
                       {{"wait", 4}},
                       {{"id", 5}, {"cmd", "duplicates"}, {"args", {{"scope", "Photos"}}}},
                       {{"wait", 5}},
                       {{"id", 6}, {"cmd", "duplicate_page"}, {"args", {{"session", 1}, {"page", 0}}}},
                   });
  EXPECT_EQ(answer_of(lines, 1)["err"], "Compare files again.");
  EXPECT_EQ(answer_of(lines, 2)["ok"], (HJson{{"session", 1},
                                              {"page", 0},
                                              {"pages", 1},
                                              {"total", 0},
                                              {"skipped", 0},
                                              {"aliases", 0},
                                              {"groups", HJson::array()}}));
  EXPECT_EQ(answer_of(lines, 3)["err"], "Invalid comparison page.");
  EXPECT_EQ(answer_of(lines, 4)["err"], "Unknown comparison group.");
  EXPECT_EQ(answer_of(lines, 5)["ok"]["session"], 2);
  EXPECT_EQ(answer_of(lines, 6)["err"], "Comparison expired. Compare files again.");
  std::vector<HJson> events;
  for (const auto& l : lines)
    if (l.contains("event")) events.push_back(l);
  ASSERT_EQ(events.size(), 6u);  // three for each search without candidates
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
  const auto lines = run_harness(t.root(), {
                                               {{"picks", {{t.path("b"), t.path("a")}, nullptr}}},
                                               {{"id", 1}, {"cmd", "compare_folders"}},
                                               {{"wait", 1}},
                                               {{"id", 2}, {"cmd", "compare_folders"}},
                                           });
  EXPECT_EQ(answer_of(lines, 1)["ok"],
            HJson::array({{{"paths", {t.path("a"), t.path("b")}}, {"files", 2}, {"bytes", 13}}}));
  EXPECT_EQ(answer_of(lines, 2)["ok"], nullptr);

  t.symlink("a/link", "x.txt");
  t.symlink("b/link", "x.txt");
  const auto linked = run_harness(t.root(), {{{"picks", HJson::array({HJson::array({t.path("a"), t.path("b")})})}},
                                             {{"id", 1}, {"cmd", "compare_folders"}}});
  EXPECT_EQ(answer_of(linked, 1)["err"],
            "A link, cloud placeholder or special file prevents a complete folder comparison.");
}

TEST(CompareFoldersCommand, UnreadableFilesAndFoldersAnswerTheirSentences) {
  TempTree t;
  ::chmod(t.root().c_str(), 0755);
  t.file("a/x.txt", "same");
  t.file("b/x.txt", "same");
  t.file("c/secret.txt", "same");
  ::chmod(t.path("c/secret.txt").c_str(), 0600);
  t.file("d/locked/x.txt", "same");
  ::chmod(t.path("d/locked").c_str(), 0700);
  const std::string home = t.folder("nobody");
  ::chown(home.c_str(), 65534, 65534);
  HarnessClient h(home, "", {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  h.send({{"picks", HJson::array({HJson::array({t.path("a"), t.path("c")}), HJson::array({t.path("a"), t.path("d")}),
                                  HJson::array({t.path("a"), t.path("b")})})}});
  h.request(1, "compare_folders");
  EXPECT_EQ(h.answer(1)["err"], "A file changed or could not be read.");
  h.request(2, "compare_folders");
  EXPECT_EQ(h.answer(2)["err"], "A folder could not be read. Choose fully accessible folders.");
  h.request(3, "compare_folders");
  EXPECT_EQ(h.answer(3)["ok"].size(), 1u);
  h.finish();
}

}  // namespace
}  // namespace sorvane::testing
