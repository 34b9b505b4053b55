// The history and saved_scans commands end to end through sorvane-invoke.
#include <gtest/gtest.h>

#include "cache/scan_index.h"
#include "history/history.h"
#include "support/command_args.h"
#include "support/harness_client.h"
#include "support/temp_tree.h"

namespace sorvane::testing {
namespace {

// Each call runs a harness of its own, so only what is stored in `home` carries over between
// calls. The count is an EXPECT because ASSERT cannot be used in a function that returns a value;
// without any line the caller gets a null.
HJson answer_of_one(const TempTree& home, const std::string& cmd) {
  const auto lines = run_harness(home.root(), {{{"id", 1}, {"cmd", cmd}}});
  EXPECT_EQ(lines.size(), 1u);
  return lines.empty() ? HJson() : lines.back();
}

TEST(HistoryCommand, ListsTheHundredNewestScans) {
  TempTree home;
  const auto folder = data_folder(home);
  // Scan i is recorded with i bytes, so the sizes below tell which scan an entry came from.
  for (int i = 1; i <= 101; ++i) ASSERT_TRUE(history::record_scan_history(folder, "/r", i, 1, 0, R"({"Other":1})"));
  const HJson answer = answer_of_one(home, "history");
  ASSERT_TRUE(answer.contains("ok")) << answer.dump();
  const HJson& list = answer["ok"];
  ASSERT_EQ(list.size(), 100u);
  EXPECT_EQ(list[0]["id"], 101);
  // Scan 101 is paired with the one before it, scan 100, which has 100 bytes.
  EXPECT_EQ(list[0]["previous"]["bytes"], 100);
  // The list runs from 101 down to 2, and scan 1 falls off the end.
  EXPECT_EQ(list[99]["id"], 2);
  std::vector<std::string> keys;
  for (const auto& [key, value] : list[0].items()) keys.push_back(key);
  // items() yields the keys in the order they were answered, so the order is checked as well as
  // the names.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "root", "current", "previous"}));
  EXPECT_EQ(list[0]["current"]["categories"], (HJson{{"Other", 1}}));
}

TEST(HistoryCommand, UnreadableCategoriesReadAsNullAndTheCommandAnswers) {
  TempTree home;
  ASSERT_TRUE(history::record_scan_history(data_folder(home), "/r", 1, 1, 3, "{not json"));
  const HJson answer = answer_of_one(home, "history");
  ASSERT_TRUE(answer.contains("ok")) << answer.dump();
  ASSERT_EQ(answer["ok"].size(), 1u);
  // Broken category text costs only that field; the entry stays in the list with its other values.
  EXPECT_EQ(answer["ok"][0]["current"]["categories"], nullptr);
  EXPECT_EQ(answer["ok"][0]["current"]["errors"], 3);
}

TEST(HistoryCommand, AFolderInPlaceOfTheDatabaseAnswersAnErrorSentence) {
  TempTree home;
  // A folder cannot be opened as a database. The test asks only for some error text and leaves its
  // wording open.
  home.folder(data_relative("history.sqlite"));
  const HJson answer = answer_of_one(home, "history");
  ASSERT_TRUE(answer.contains("err")) << answer.dump();
  EXPECT_TRUE(answer["err"].is_string());
  EXPECT_FALSE(answer["err"].get<std::string>().empty());
}

TEST(HistoryCommand, AFreshProfileHasAnEmptyHistoryAndNoSavedScans) {
  TempTree home;
  // Nothing has been saved yet in this home, and that must read as an empty list and not as an
  // error.
  EXPECT_EQ(answer_of_one(home, "saved_scans"), (HJson{{"id", 1}, {"ok", HJson::array()}}));
  EXPECT_EQ(answer_of_one(home, "history"), (HJson{{"id", 1}, {"ok", HJson::array()}}));
}

TEST(SavedScansCommand, ListsOneEntryPerRootNewestFirst) {
  TempTree home;
  const auto folder = data_folder(home);
  scan::WalkOutcome outcome;
  outcome.root = "/a";
  // The same single item serves all three saves, which is why both roots answer a count of 1.
  outcome.items = {{"/a/x", 5, 5}};
  ASSERT_TRUE(cache::save_scan_index(folder, outcome, 10));
  outcome.root = "/b";
  ASSERT_TRUE(cache::save_scan_index(folder, outcome, 20));
  // The second save of /b takes the place of the one stamped 20 in the list, so /b appears once,
  // with 30.
  ASSERT_TRUE(cache::save_scan_index(folder, outcome, 30));
  const HJson answer = answer_of_one(home, "saved_scans");
  EXPECT_EQ(answer["ok"], (HJson::parse(R"([{"root":"/b","stamp":30,"count":1},{"root":"/a","stamp":10,"count":1}])")));
}

}  // namespace
}  // namespace sorvane::testing
