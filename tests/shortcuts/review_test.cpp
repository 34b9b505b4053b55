// The device-backup review over backup folders on disk made from the plistlib review fixtures,
// and its command with the channel argument.
#include <gtest/gtest.h>

#include <future>
#include <map>

#include "platform/paths.h"
#include "runtime/channel.h"
#include "runtime/dispatch.h"
#include "scan/current_scan.h"
#include "shortcuts/review/backup_review.h"
#include "shortcuts/review/review_commands.h"
#include "shortcuts/shortcuts.h"
#include "support/backup_fixtures.h"
#include "support/fake_file_system.h"

namespace sorvane::shortcuts {
namespace {

// The current scan the backups are reviewed in.
scan::CurrentScan current;

// The fixture folder is a macro set by the build. Wrapping it in std::string makes the additions
// that follow string joins and not pointer arithmetic.
std::string fixture(const std::string& name) {
  return testing::read_text(std::string(SORVANE_PLIST_FIXTURES) + "/" + name);
}

using testing::ManifestDb;

// The three property lists of review fixture `source`.
testing::BackupLists review_lists(const std::string& source) {
  // The order Info, Manifest, Status is the member order of BackupLists; swapping two would put
  // the wrong content in each file.
  const std::string folder = "review/" + source + "/";
  return {fixture(folder + "Info.plist"), fixture(folder + "Manifest.plist"), fixture(folder + "Status.plist")};
}

// A test adds its backups and files first and then calls publish, which makes them the current
// scan. That scan is one object for all tests here, so a test has to publish its own state before
// it reviews.
class Review : public ::testing::Test, protected testing::BackupTree {
 protected:
  Review() : BackupTree(current) {}
  // Runs the review and returns the reason by folder name. A failed review is recorded and gives
  // an empty map, on which a later at() throws, so the test fails there too.
  std::map<std::string, std::string> reasons(Timestamp now, platform::FileSystem& fs = platform::native_file_system()) {
    auto rows = review_backups(current, now, fs);
    EXPECT_TRUE(rows) << rows.error().text;
    std::map<std::string, std::string> out;
    if (!rows) return out;
    for (const SourceGroup& row : *rows) {
      // Loose files in a store are no restore point, so a direct row must not reach the review's
      // answer.
      EXPECT_FALSE(row.direct);
      EXPECT_FALSE(row.backup->ticket || row.backup->newer || row.backup->allocation || row.backup->sharing);
      // Only the last path component is the key, so the backups of one test need different folder
      // names, or a later row would replace an earlier one. The map also drops the row order,
      // which has its own test.
      out[std::string(platform::file_name(row.path))] = row.backup->reason.value_or("no reason");
    }
    return out;
  }
  const std::string store = "Library/Application Support/MobileSync/Backup/";
};

// The two times are one minute apart, and the second equals the date of the "future" fixture, so
// they lie on either side of the moment at which its date stops being later than now.
const Timestamp before_future = *parse_rfc3339("2030-06-01T11:59:00Z");
const Timestamp at_future = *parse_rfc3339("2030-06-01T12:00:00Z");

TEST_F(Review, EveryReasonFromBackupsOnDisk) {
  for (const char* name : {"solo", "pair_old", "pair_new", "tie_a", "tie_b", "tie_c", "unfinished", "finished_x4",
                           "future", "no_identity"})
    backup(store + name, review_lists(name));
  // These are the lists that give "Device identity unavailable" under a plain name. Here the
  // folder name supplies an identity, so the reason changes, but the backup still does not count
  // as verified.
  backup(store + "00008110-001A2B3C4D5E6F70-20240101-120000", review_lists("no_identity"));
  // This and the next two reuse lists that pass elsewhere and change only Manifest.db: empty, a
  // folder, or absent. Each must be unverified, so finished lists alone are not enough.
  backup(store + "empty_database", review_lists("pair_new"), ManifestDb::empty);
  backup(store + "database_folder", review_lists("tie_c"), ManifestDb::folder);
  backup(store + "no_database", review_lists("finished_x4"), ManifestDb::missing);
  // The lists are those of "solo", yet in snapshot storage the same facts must end as unverified.
  backup("Backup/Ostrel.Versions/Versions", review_lists("solo"));
  add(store + "loose.bin", "a file directly in the store");
  publish();

  // Verified backups are compared within one device. pair_old has a newer match and pair_new is
  // that match. tie_a and tie_b share the oldest date, so neither can be called the older one,
  // while tie_c is newer than both.
  const std::map<std::string, std::string> expected = {
      {"solo", "No newer finished match"},
      {"pair_old", "Sharing unverified"},
      {"pair_new", "Newer restore point"},
      {"tie_a", "Oldest dates tied"},
      {"tie_b", "Oldest dates tied"},
      {"tie_c", "Newer restore point"},
      {"unfinished", "Completion or date unverified"},
      {"finished_x4", "No newer finished match"},
      {"future", "Completion or date unverified"},
      {"no_identity", "Device identity unavailable"},
      {"00008110-001A2B3C4D5E6F70-20240101-120000", "Completion or date unverified"},
      {"empty_database", "Completion or date unverified"},
      {"database_folder", "Completion or date unverified"},
      {"no_database", "Completion or date unverified"},
      {"Versions", "Completion or date unverified"},
  };
  EXPECT_EQ(reasons(before_future), expected);
  // A date equal to the current time is not later than it.
  EXPECT_EQ(reasons(at_future).at("future"), "No newer finished match");
}

// A finished, readable backup of device `identity` made at `date` (RFC 3339 text), in XML.
testing::BackupLists dated_lists(const std::string& identity, const std::string& date) {
  // Identity and date are put in as written, so the fraction digits of the date reach the parser
  // unrounded and a test can place two dates within one tick.
  const std::string head = "<?xml version=\"1.0\"?><plist><dict>";
  return {head + "<key>Target Identifier</key><string>" + identity +
              "</string><key>Device Name</key><string>Dated</string><key>Last Backup Date</key><date>" + date +
              "</date></dict></plist>",
          head + "<key>IsEncrypted</key><false/></dict></plist>",
          head + "<key>SnapshotState</key><string>finished</string></dict></plist>"};
}

TEST_F(Review, DatesCompareAtTheirHundredNanosecondTicks) {
  const std::string id = "0123456789abcdef01234567";
  // A tick is 100 ns and finer digits are cut off. The fractions .12345632 and .1234564 become
  // ticks 1234563 and 1234564, so one is newer. The fractions .1234567 and .12345678 both become
  // 1234567 and tie, although the gap is 80 ns in both cases.
  const struct {
    const char* what;
    const char* older;
    const char* newer;
    const char* older_reason;
    const char* newer_reason;
  } cases[] = {
      {"80 ns apart in two ticks", "2024-05-01T10:20:30.12345632Z", "2024-05-01T10:20:30.1234564Z",
       "Sharing unverified", "Newer restore point"},
      {"80 ns apart in one tick", "2024-05-01T10:20:30.1234567Z", "2024-05-01T10:20:30.12345678Z", "Oldest dates tied",
       "Oldest dates tied"},
      {"one tick apart", "2024-05-01T10:20:30.1234566Z", "2024-05-01T10:20:30.1234567Z", "Sharing unverified",
       "Newer restore point"},
  };
  for (const auto& c : cases) {
    // A new tree for each case keeps the earlier case's backups out of the scan. It removes
    // nothing too early, because the review runs inside the loop body while the tree still exists.
    testing::BackupTree backups(current);
    backups.backup(store + "older", dated_lists(id, c.older));
    backups.backup(store + "newer", dated_lists(id, c.newer));
    backups.publish();
    const auto got = reasons(before_future);
    EXPECT_EQ(got.at("older"), c.older_reason) << c.what;
    EXPECT_EQ(got.at("newer"), c.newer_reason) << c.what;
  }
}

TEST_F(Review, TheAnsweredDateIsTheTickAsWritten) {
  backup(store + "solo", dated_lists("0123456789abcdef01234567", "2024-05-01T10:20:30.1234567Z"));
  publish();
  auto rows = review_backups(current, before_future);
  ASSERT_TRUE(rows) << rows.error().text;
  ASSERT_EQ(rows->size(), 1u);
  // All seven fraction digits must come back, since a date shortened to seconds would look equal
  // to others that the review tells apart.
  EXPECT_EQ((*rows)[0].backup->date, "2024-05-01T10:20:30.1234567Z");
  EXPECT_EQ((*rows)[0].backup->reason, "No newer finished match");
}

TEST_F(Review, KeepsTheOrderOfTheShortcuts) {
  backup(store + "pair_old", review_lists("pair_old"));
  backup(store + "pair_new", review_lists("pair_new"));
  backup(store + "solo", review_lists("solo"));
  // The extra 5000 bytes make "solo" the largest backup although it was added last, so the order
  // by size differs from the order of adding.
  add(store + "solo/extra/large", std::string(5000, 'x'));
  publish();
  auto shortcuts = collect_source_groups(current, backups_category);
  auto reviewed = review_backups(current, before_future);
  ASSERT_TRUE(shortcuts && reviewed);
  // The expected list is the shortcut rows without the direct ones and without those that carry no
  // facts. The review may leave rows out but must not reorder the rest.
  std::vector<std::string> expected, got;
  for (const auto& row : *shortcuts)
    if (row.backup && !row.direct) expected.push_back(row.path);
  for (const auto& row : *reviewed) got.push_back(row.path);
  EXPECT_EQ(got, expected);
  EXPECT_EQ(got.front(), tree.path(store + "solo"));
}

TEST_F(Review, APlaceholderDatabaseIsUnverified) {
  backup(store + "solo", review_lists("solo"));
  publish();
  testing::FakeFileSystem fake;
  // The attribute says that reading the data would fetch it from elsewhere. The file on disk is
  // unchanged, and the second call, on the native file system, shows that the attribute alone
  // makes the difference.
  fake.add_attributes(tree.path(store + "solo/Manifest.db"), platform::attr::recall_on_data_access);
  EXPECT_EQ(reasons(before_future, fake).at("solo"), "Completion or date unverified");
  EXPECT_EQ(reasons(before_future).at("solo"), "No newer finished match");
}

TEST_F(Review, WithoutBackupsOrAScan) {
  add("Docs/a.txt", "text");
  publish();
  auto none = review_backups(current, before_future);
  ASSERT_TRUE(none);
  // A scan without backups is a success with no rows; only a missing scan is an error.
  EXPECT_TRUE(none->empty());
  *current.root.lock() = std::nullopt;
  // The lock taken to clear the root is a temporary that ends with its statement, so it is no
  // longer held when the review runs.
  auto no_scan = review_backups(current, before_future);
  ASSERT_FALSE(no_scan);
  EXPECT_EQ(no_scan.error().text, "Scan a folder first");
}

// The handle must be a whole number from 1 to 4294967295, the largest 32-bit value. Zero,
// negative, larger, fractional and quoted numbers are refused, and so is an object with a second
// key.
TEST(Channel, OnlyAnObjectWithAHandleIsAChannel) {
  EXPECT_EQ(channel_id(Json{{"channel", 1}}), ChannelId{1});
  EXPECT_EQ(channel_id(Json{{"channel", 4294967295u}}), ChannelId{4294967295u});
  for (const Json& bad : {Json(nullptr), Json(5), Json("x"), Json::array(), Json::object(), Json{{"channel", 0}},
                          Json{{"channel", -1}}, Json{{"channel", 4294967296u}}, Json{{"channel", 1.5}},
                          Json{{"channel", "1"}}, Json{{"channel", 1}, {"extra", 2}}, Json{{"handle", 1}}})
    EXPECT_EQ(channel_id(bad), std::nullopt) << dump_json(bad);
}

Answer call(const Json& args) {
  // The dispatcher and what it is built with are static, so they outlast each call and are made
  // once for all calls in this test program.
  static platform::ScriptedDialogs dialogs;
  static OperationFlags flags;
  static Dispatcher dispatcher(review_commands(current), dialogs, flags);
  // The callback shares ownership of the promise. If the answer comes after the wait below has
  // given up, it still has somewhere to go.
  auto promise = std::make_shared<std::promise<Answer>>();
  auto future = promise->get_future();
  EXPECT_TRUE(dispatcher.invoke("backup_review", args, [promise](Answer a) { promise->set_value(std::move(a)); }));
  if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return Answer::fail("no answer");
  return future.get();
}

TEST_F(Review, TheCommandNeedsAChannelAndAnswersTheRows) {
  backup(store + "solo", review_lists("solo"));
  publish();
  const Answer ok = call({{"initial", {{"channel", 3}}}});
  ASSERT_TRUE(ok.is_ok()) << ok.error();
  ASSERT_EQ(ok.value().size(), 1u);
  EXPECT_EQ(ok.value()[0]["backup"]["reason"], "No newer finished match");
  EXPECT_EQ(ok.value()[0]["backup"]["device"], "Solo phone");
  const std::string prefix = "invalid args `initial` for command `backup_review`: ";
  // The cases go from the outside in: the key is missing, its value is null, it has the wrong
  // type, and it is an object with a handle out of range. Each has its own wording, and the last
  // one quotes the value it was given.
  const struct {
    Json args;
    std::string error;
  } bad[] = {
      {Json::object(), prefix + "command backup_review missing required key initial"},
      {{{"initial", nullptr}}, prefix + "invalid type: null, expected a channel"},
      {{{"initial", 7}}, prefix + "invalid type: integer `7`, expected a channel"},
      {{{"initial", {{"channel", 0}}}},
       prefix + "invalid value: {\"channel\":0}, expected a channel {\"channel\": handle}"},
  };
  for (const auto& c : bad) {
    const Answer a = call(c.args);
    ASSERT_FALSE(a.is_ok());
    EXPECT_EQ(a.error(), c.error);
  }
}

}  // namespace
}  // namespace sorvane::shortcuts
