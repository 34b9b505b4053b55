// The organize listing, the re-check of preview items and the plan check over a metadata source
// that can present placeholders, offline entries and unreadable paths.
#include <gtest/gtest.h>

#include "organize/destination.h"
#include "organize/plan_check.h"
#include "organize/preview_items.h"
#include "organize/session.h"
#include "platform/paths.h"
#include "runtime/flags.h"
#include "support/fake_file_system.h"
#include "support/private_mounts.h"
#include "support/temp_tree.h"

namespace sorvane::organize {
namespace {

using testing::FakeFileSystem;
using testing::TempTree;
namespace attr = platform::attr;

// Records a failed listing as a test failure and then hands back an empty session, so a caller can
// go on to its own checks without reading a value that is not there.
OrganizeSession listed(const std::string& root, platform::FileSystem& fs) {
  auto session = list_loose_files(root, never_cancelled, fs);
  EXPECT_TRUE(session) << session.error().text;
  return session ? std::move(*session) : OrganizeSession{};
}

TEST(OrganizeListing, PlaceholdersAndOfflineFoldersAreSkipped) {
  TempTree t;
  t.sized_file("src/a.txt", 10);
  t.sized_file("src/cloud.txt", 20);
  t.sized_file("away/b.txt", 10);
  FakeFileSystem fs;
  // The files are real and only their attributes are changed, so the size and the name alone would
  // have let the entry through.
  fs.add_attributes(t.path("src/cloud.txt"), attr::recall_on_data_access);
  fs.add_attributes(t.path("away"), attr::offline);

  const OrganizeSession src = listed(t.path("src"), fs);
  ASSERT_EQ(src.items.size(), 1u);
  EXPECT_EQ(src.skipped, 1u);
  // An offline folder as the root is no error: the listing succeeds, holds nothing and counts the
  // folder itself as the one skipped entry.
  const OrganizeSession away = listed(t.path("away"), fs);
  EXPECT_TRUE(away.items.empty());
  EXPECT_EQ(away.skipped, 1u);
}

TEST(OrganizeListing, ARootThatIsNotUnicodeListsNothingAndShowsReplacementCharacters) {
  TempTree t;
  // The byte FF cannot occur in UTF-8. Both files below carry it in their paths and are skipped,
  // while the root shown has U+FFFD in its place.
  const std::string odd = t.path("bad\xFF");
  t.sized_file("bad\xFF/a.txt", 10);
  t.sized_file("bad\xFF/b.txt", 20);
  const OrganizeSession s = listed(odd, platform::native_file_system());
  EXPECT_TRUE(s.items.empty());
  EXPECT_EQ(s.skipped, 2u);
  EXPECT_EQ(s.root, t.path("bad\xEF\xBF\xBD"));
}

TEST(OrganizeListing, ACancelRequestStopsAtTheFirstEntry) {
  TempTree t;
  t.sized_file("src/a.txt", 10);
  // Already set before the listing starts, so a single file is enough to reach the check.
  const std::atomic<bool> cancel{true};
  auto s = list_loose_files(t.path("src"), cancel);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().text, "Scan cancelled");
}

TEST(OrganizeListing, StoredPreviewsTakeIdsInTurn) {
  TempTree t;
  t.sized_file("src/a.txt", 10);
  OrganizeSessionSlot slot;
  OrganizeSession first = *list_loose_files(t.path("src"), never_cancelled);
  // A leftover destination: storing the preview has to clear it, since a new preview starts
  // without a chosen destination.
  first.destination = "/somewhere";
  EXPECT_EQ(store_preview(slot, first).id, 1u);
  auto held = slot.lock();
  ASSERT_TRUE(held->has_value());
  EXPECT_EQ((*held)->id, 1u);
  EXPECT_FALSE((*held)->destination);
}

// A preview of `src` and the plan check over `fs`, which the test then breaks in one place.
class PlanOverFakeDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    t_.sized_file("src/a.txt", 20);
    t_.sized_file("src/b.txt", 10);
    t_.folder("src/Done");
    t_.sized_file("src/Done/x.txt", 1);
    t_.folder("dest");
    // The root is made canonical first, so that paths joined to it in the tests are the same
    // strings the plan check asks the fake about. In this listing a.txt is item 0 and b.txt is
    // item 1.
    session_ = listed(platform::canonicalize(t_.path("src")).value(), fs_);
    // Has to equal the session number that check() passes.
    session_.id = 4;
  }
  platform::Result<std::vector<ProposalIssue>> check(std::vector<Proposal> rows,
                                                     std::optional<std::string> external = std::nullopt) {
    // Passes the fake file system along, so attributes and denials set after SetUp take effect in
    // the check although the session was listed before them.
    return check_proposals(session_, 4, rows, external, fs_);
  }
  std::string at(const std::string& relative) { return platform::join_path(session_.root, relative); }

  TempTree t_;
  FakeFileSystem fs_;
  OrganizeSession session_;
};

TEST_F(PlanOverFakeDisk, UnreadableDestinationsBecomeRowReasons) {
  // Two kinds of denial: an unreadable target file leaves the row unchecked, an unreadable folder
  // blocks it. Both are answers for their own row, and the call as a whole succeeds.
  fs_.deny_metadata(platform::join_path(at("Done"), "y.txt"));
  fs_.deny_metadata(at("Locked"));
  const auto issues = check({{0, "Done", "y.txt"}, {1, "Locked", "b.txt"}});
  ASSERT_TRUE(issues) << issues.error().text;
  EXPECT_EQ(*issues, (std::vector<ProposalIssue>{{0, check_failed_reason}, {1, destination_blocked_reason}}));
}

TEST_F(PlanOverFakeDisk, APlaceholderSubFolderIsNoDestination) {
  fs_.add_attributes(at("Done"), attr::recall_on_open);
  const auto issues = check({{0, "Done", "a.txt"}});
  ASSERT_TRUE(issues);
  EXPECT_EQ(*issues, (std::vector<ProposalIssue>{{0, destination_blocked_reason}}));
}

TEST_F(PlanOverFakeDisk, TheSourceChainMustStayPlain) {
  // Marks the folder above the listed root. A fault in the source chain concerns all rows, so the
  // whole check fails with one text and gives no row reasons.
  fs_.add_attributes(platform::parent_path(session_.root), attr::reparse_point);
  const auto issues = check({{0, "Done", "a.txt"}});
  ASSERT_FALSE(issues);
  EXPECT_EQ(issues.error().text, folder_unavailable_text);
}

TEST_F(PlanOverFakeDisk, AStoredDestinationThatTurnedIntoAPlaceholderIsRefused) {
  const std::string dest = platform::canonicalize(t_.path("dest")).value();
  session_.destination = dest;
  // Passes first with the destination still plain, which shows that the refusal below comes from
  // the changed attribute alone.
  EXPECT_TRUE(check({{0, "", "a.txt"}}, dest));
  fs_.add_attributes(dest, attr::offline);
  const auto issues = check({{0, "", "a.txt"}}, dest);
  ASSERT_FALSE(issues);
  EXPECT_EQ(issues.error().text, destination_folder_again_text);
}

TEST_F(PlanOverFakeDisk, APlaceholderSourceFileIsNotServed) {
  fs_.add_attributes(at("a.txt"), attr::recall_on_data_access);
  auto item = preview_item(session_, 4, 0, fs_);
  ASSERT_FALSE(item);
  EXPECT_EQ(item.error().text, "File changed, moved, or is no longer local. Scan again to refresh.");
  // Thumbnails leave out the item that is no longer local and still serve the other, where
  // preview_item() answers with an error.
  EXPECT_TRUE(thumbnail_sources(session_, 4, {0, 1}, fs_).contains(1));
  EXPECT_FALSE(thumbnail_sources(session_, 4, {0, 1}, fs_).contains(0));
}

TEST_F(PlanOverFakeDisk, AnUnreadableSubFolderIsBlocked) {
  fs_.deny_metadata(at("Locked"));
  EXPECT_EQ(folder_state(session_.root, "Locked", fs_), FolderState::blocked);
  EXPECT_EQ(folder_state(session_.root, "Done", fs_), FolderState::existing);
  // The folder was "existing" one line earlier: the state is read anew at each call and not
  // remembered.
  fs_.add_attributes(at("Done"), attr::offline);
  EXPECT_EQ(folder_state(session_.root, "Done", fs_), FolderState::blocked);
}

// A folder below the destination on which something is mounted is a junction there: blocked,
// as the listing's walk counts it, while the destination itself may be a mount root.
TEST_F(PlanOverFakeDisk, AMountPointBelowTheDestinationIsBlockedLikeALink) {
  const std::string dest = platform::canonicalize(t_.path("dest")).value();
  t_.folder("dest/Mounted");
  t_.folder("dest/Plain");
  session_.destination = dest;
  // The destination itself may be a mount root; only `Mounted` below it is refused. Row 1 goes to
  // `Plain` and so has no entry in the list of issues.
  fs_.mark_mount_root(dest);
  fs_.mark_mount_root(platform::join_path(dest, "Mounted"));
  EXPECT_EQ(folder_state(dest, "Mounted", fs_), FolderState::blocked);
  EXPECT_EQ(folder_state(dest, "Plain", fs_), FolderState::existing);
  const auto issues = check({{0, "Mounted", "a.txt"}, {1, "Plain", "b.txt"}}, dest);
  ASSERT_TRUE(issues) << issues.error().text;
  EXPECT_EQ(*issues, (std::vector<ProposalIssue>{{0, destination_blocked_reason}}));
  fs_.mark_mount_root(at("Done"));
  // No external destination this time: the same rule holds for folders below the listed source.
  EXPECT_EQ(*check({{0, "Done", "a.txt"}}), (std::vector<ProposalIssue>{{0, destination_blocked_reason}}));
}

TEST(OrganizeListing, AFolderThatIsTheRootOfAMountListsItsFiles) {
  // Real mounts need a mount namespace of the test's own; where the system does not allow one, the
  // test is skipped and not failed.
  if (std::string why; !testing::enter_private_mount_namespace(why)) GTEST_SKIP() << why;
  // Declared before the mounts, so it is destroyed after them: the mounts are gone by the time the
  // tree is removed.
  TempTree t;
  const std::string drive = t.folder("drive");
  const auto root = testing::TestMount::tmpfs(drive);
  ASSERT_TRUE(root.ok()) << root.why();
  t.sized_file("drive/a.txt", 10);
  // The inner folder is created only now, because a folder made before the first mount would be
  // hidden under it. Its own mount makes it the one skipped entry.
  const auto inner = testing::TestMount::tmpfs(t.folder("drive/inner"));
  ASSERT_TRUE(inner.ok()) << inner.why();
  const OrganizeSession s = listed(drive, platform::native_file_system());
  ASSERT_EQ(s.items.size(), 1u);
  EXPECT_EQ(s.skipped, 1u);
}

}  // namespace
}  // namespace sorvane::organize
