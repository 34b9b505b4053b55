// The scan history database: recording, the history query and its record shapes.
#include "history/history.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <limits>

#include "support/temp_tree.h"

namespace sorvane::history {
namespace {

using testing::TempTree;

// Keeps the permission bits and drops the file type. If stat fails, the test is marked as failed
// and the zeroed structure gives 0.
mode_t mode_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Runs a constant statement on the database behind the program's back (damage a test needs).
void exec_raw(const std::string& folder, sqlite::Sql sql) {
  auto db = open_history_db(folder);
  ASSERT_TRUE(db) << db.error().text;
  ASSERT_TRUE(db->execute(sql));
}

// A failed load marks the test as failed but still returns an empty list, so the caller runs on.
// The error text is read only when the check fails.
std::vector<HistoryEntry> load_ok(const std::string& folder) {
  auto loaded = load_history(folder);
  EXPECT_TRUE(loaded) << loaded.error().text;
  return loaded ? *loaded : std::vector<HistoryEntry>{};
}

TEST(HistoryDb, FirstUseCreatesAPrivateFileAndAnEmptyHistory) {
  TempTree tree;
  const std::string folder = tree.path("data/app");  // neither folder exists yet
  // Loading alone creates the missing folders and the database, before anything has been recorded.
  EXPECT_TRUE(load_ok(folder).empty());
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(folder + "/history.sqlite"), 0600u);
  ASSERT_TRUE(record_scan_history(folder, "/r", 1, 1, 0, "{}"));
  EXPECT_EQ(load_ok(folder).size(), 1u);
}

TEST(HistoryDb, EachScanStandsBesideThePreviousScanOfItsRoot) {
  TempTree tree;
  const auto folder = tree.root();
  // The stamp is in whole seconds, so the test brackets it between two clock readings instead of
  // expecting one exact value.
  const int64_t before = std::time(nullptr);
  ASSERT_TRUE(record_scan_history(folder, "/data", 300, 3, 2, R"({"Other":100,"Documents":200})"));
  ASSERT_TRUE(record_scan_history(folder, "/Data", 5, 1, 0, "{}"));  // roots compare as exact text
  ASSERT_TRUE(record_scan_history(folder, "/data", 400, 4, 0, R"({"Other":400})"));
  const int64_t after = std::time(nullptr);

  const auto entries = load_ok(folder);
  ASSERT_EQ(entries.size(), 3u);
  // The newest scan comes first. Its previous scan is id 1, skipping id 2, whose root "/Data"
  // differs in case and so has no earlier scan of its own.
  EXPECT_EQ(entries[0].id, 3);
  EXPECT_EQ(entries[1].id, 2);
  EXPECT_EQ(entries[2].id, 1);
  EXPECT_FALSE(entries[1].previous);
  EXPECT_FALSE(entries[2].previous);
  ASSERT_TRUE(entries[0].previous);
  EXPECT_EQ(*entries[0].previous, entries[2].current);

  const HistoryTotals& first = entries[2].current;
  EXPECT_GE(first.stamp, before);
  EXPECT_LE(first.stamp, after);
  EXPECT_EQ(first.bytes, 300);
  EXPECT_EQ(first.files, 3);
  EXPECT_EQ(first.errors, 2);
  // The breakdown was recorded with Other first, but the map holds its keys in order, so only the
  // pairs matter here.
  const std::map<std::string, uint64_t> expected{{"Documents", 200}, {"Other", 100}};
  EXPECT_EQ(first.categories, expected);
}

TEST(HistoryDb, ListsTheHundredNewestWithThePreviousOfTheOldestListed) {
  TempTree tree;
  const auto folder = tree.root();
  // In a new database the ids count from 1, so scan i has id i and i bytes, and either number
  // identifies it below.
  for (int i = 1; i <= 101; ++i) ASSERT_TRUE(record_scan_history(folder, "/r", i, 1, 0, "{}"));
  const auto entries = load_ok(folder);
  ASSERT_EQ(entries.size(), 100u);
  EXPECT_EQ(entries.front().id, 101);
  EXPECT_EQ(entries.front().current.bytes, 101);
  EXPECT_EQ(entries.back().id, 2);
  // The limit applies to the listed scans, not to the search for the previous one: id 2 is the
  // last entry, yet it still finds id 1.
  ASSERT_TRUE(entries.back().previous);
  EXPECT_EQ(entries.back().previous->bytes, 1);  // the unlisted 101st scan
}

// The table covers broken JSON, JSON that is not an object, and values that are negative,
// fractional, text or one past the unsigned 64-bit maximum. One bad value discards the whole
// breakdown.
TEST(HistoryDb, CategoriesThatAreNotAnObjectOfUnsignedNumbersReadAsNull) {
  const std::vector<std::string> unreadable{"not json",
                                            "",
                                            "[1,2]",
                                            "3",
                                            R"({"Other":-1})",
                                            R"({"Other":1.5})",
                                            R"({"Other":"7"})",
                                            R"({"Other":18446744073709551616})",
                                            "{\"a\":1"};
  for (const auto& text : unreadable) {
    TempTree tree;
    ASSERT_TRUE(record_scan_history(tree.root(), "/r", 1, 1, 4, text));
    const auto entries = load_ok(tree.root());
    ASSERT_EQ(entries.size(), 1u) << text;
    EXPECT_FALSE(entries[0].current.categories) << text;
    // Only the categories are lost. The error count stored with them is still read.
    EXPECT_EQ(entries[0].current.errors, 4) << text;
  }
  // The largest unsigned 64-bit value is accepted, as is white space around the text.
  EXPECT_EQ(parse_category_totals(" {\"b\": 2, \"a\": 18446744073709551615} "),
            (std::map<std::string, uint64_t>{{"a", 18446744073709551615ull}, {"b", 2}}));
}

TEST(HistoryDb, RecordsAreSerializedInDeclaredOrder) {
  // The first totals have no errors or categories, which must be written as null and not left out.
  // Photos is given before Games, but the map writes Games first.
  HistoryEntry entry{7, "/r", HistoryTotals{10, 20, 2, std::nullopt, std::nullopt},
                     HistoryTotals{5, 6, 1, 0, std::map<std::string, uint64_t>{{"Photos", 1}, {"Games", 5}}}};
  EXPECT_EQ(dump_json(to_json(entry)),
            R"({"id":7,"root":"/r","current":{"stamp":10,"bytes":20,"files":2,"errors":null,"categories":null},)"
            R"("previous":{"stamp":5,"bytes":6,"files":1,"errors":0,"categories":{"Games":5,"Photos":1}}})");
}

TEST(HistoryDb, AScanWithoutAMatchingBreakdownShowsNoErrorsOrCategories) {
  TempTree tree;
  const auto folder = tree.root();
  ASSERT_TRUE(record_scan_history(folder, "/r", 1, 1, 3, "{}"));
  // Moving the breakdown's stamp by one second breaks its tie to the scan. The stored error count
  // of 3 must then not be shown, nor the empty categories.
  exec_raw(folder, "UPDATE breakdowns SET stamp = stamp + 1");
  const auto entries = load_ok(folder);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_FALSE(entries[0].current.errors);
  EXPECT_FALSE(entries[0].current.categories);
}

TEST(HistoryDb, ARowWithANullTotalFailsTheWholeHistory) {
  TempTree tree;
  const auto folder = tree.root();
  ASSERT_TRUE(record_scan_history(folder, "/r", 1, 1, 0, "{}"));
  // The first scan is intact, yet the load returns an error for the whole list and does not skip
  // the bad row.
  exec_raw(folder, "INSERT INTO scans (root, stamp, bytes, files) VALUES ('/r', NULL, 1, 1)");
  auto loaded = load_history(folder);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().text, "Invalid column type Null at index: 2, name: stamp");
}

TEST(HistoryDb, AFailedBreakdownRollsTheScanBack) {
  TempTree tree;
  const auto folder = tree.root();
  // An error count past the signed 64-bit range cannot be stored: the second insert fails.
  EXPECT_FALSE(record_scan_history(folder, "/r", 1, 1, std::numeric_limits<uint64_t>::max(), "{}"));
  // The scan's own row was already inserted when the breakdown failed, so an empty history shows
  // that both belong to one transaction.
  EXPECT_TRUE(load_ok(folder).empty());
}

TEST(HistoryDb, AFolderInPlaceOfTheFileIsAnError) {
  TempTree tree;
  // SQLite cannot open a folder as a database, so recording and loading both have to report the
  // failure.
  tree.folder("history.sqlite");
  EXPECT_FALSE(record_scan_history(tree.root(), "/r", 1, 1, 0, "{}"));
  auto loaded = load_history(tree.root());
  ASSERT_FALSE(loaded);
  EXPECT_FALSE(loaded.error().text.empty());
}

TEST(HistoryDb, AWriterWaitsForTheBusyTimeoutThenFails) {
  TempTree tree;
  const auto folder = tree.root();
  auto holder = open_history_db(folder);
  ASSERT_TRUE(holder);
  // Takes the write lock at once without writing anything, so the second connection inside
  // record_scan_history has to wait.
  ASSERT_TRUE(holder->execute("BEGIN IMMEDIATE"));
  const auto start = std::chrono::steady_clock::now();
  auto recorded = record_scan_history(folder, "/r", 1, 1, 0, "{}");
  // The steady clock is not moved by changes to the system time, so the wait is measured reliably.
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(recorded);
  EXPECT_EQ(recorded.error().kind, platform::ErrorKind::in_use);
  // A lower bound is enough to show that the writer kept waiting and did not give up on the first
  // busy answer.
  EXPECT_GE(waited, std::chrono::milliseconds(2900));
  // Ends the holder's transaction so that the load below sees the settled state: the refused scan
  // left nothing behind.
  ASSERT_TRUE(holder->execute("ROLLBACK"));
  EXPECT_TRUE(load_ok(folder).empty());
}

}  // namespace
}  // namespace sorvane::history
