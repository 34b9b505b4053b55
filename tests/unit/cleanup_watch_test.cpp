/*
 * Tests the memory of cleanup suggestions: database rows for watched folders, the events written
 * when these shrink or vanish, and the in-memory slot of listed suggestions. Watching stores a
 * size and returns a token built from the creation time of the folder's parent. Measuring again
 * takes that token back and compares the disk with the stored size, while a sweep visits the rows
 * of one root and records what is gone or emptied. A place whose parent was replaced is refused or
 * left alone. The slot tests work on plain strings and need neither files nor tables.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "cleanup/activity/cleanup_events.h"
#include "cleanup/activity/watch_store.h"
#include "cleanup/suggestions.h"
#include "support/fake_file_system.h"
#include "support/temp_tree.h"

namespace sorvane::cleanup {
namespace {

using sorvane::testing::FakeFileSystem;
using sorvane::testing::TempTree;

// The real file system, except that it keeps no creation times.
class NoBirthTimes final : public platform::FileSystem {
 public:
  // Clears the creation time only after a successful read; a failed one passes through with its
  // error.
  platform::Result<platform::Metadata> metadata(const std::string& path) override {
    auto m = platform::read_metadata(path);
    if (m) m->creation.reset();
    return m;
  }
  platform::Result<std::unique_ptr<platform::Directory>> open_directory(const std::string& path) override {
    return platform::native_file_system().open_directory(path);
  }
};

// The defaulted comparison covers all four fields, so one EXPECT_EQ checks a whole row.
struct WatchRow {
  std::string root, kind, parent;
  int64_t bytes;
  bool operator==(const WatchRow&) const = default;
};

class WatchStore : public ::testing::Test {
 protected:
  // Opens the tables here and not in a constructor, because ASSERT_TRUE needs a void function and
  // a fatal failure in SetUp skips the test body.
  void SetUp() override {
    auto opened = ensure_cleanup_tables(data.root());
    ASSERT_TRUE(opened) << opened.error().text;
    db.emplace(std::move(opened.value()));
  }

  // Only describes a folder and creates nothing. The size is whatever the test claims, so a row
  // may say 500 while the disk holds 10 bytes.
  CleanupCandidate folder(const std::string& relative, std::string kind, uint64_t size) {
    CleanupCandidate c;
    c.path = tree.path(relative);
    c.cat = "Developer";
    c.kind = std::move(kind);
    c.size = size;
    c.files = 1;
    return c;
  }

  std::string watch(const CleanupCandidate& c) {
    auto token = watch_suggestion(*db, tree.root(), c);
    // The message is evaluated only on failure, so error() is not called on a good result. The
    // empty string then returned lets the test run on, already marked as failed.
    EXPECT_TRUE(token) << token.error().text;
    return token ? *token : std::string();
  }

  // Returns nothing when the path has no row, which is how tests see that a row was dropped.
  std::optional<WatchRow> row(const std::string& path) {
    auto s = sqlite::Statement::prepare(*db, "SELECT root,kind,bytes,parent FROM cleanup_watch WHERE path=?");
    EXPECT_TRUE(s && s->bind(1, std::string_view(path)));
    auto stepped = s->step();
    if (!stepped || !*stepped) return std::nullopt;
    // The query yields bytes before parent while WatchRow holds them the other way round, hence
    // column 3 before column 2.
    return WatchRow{s->column_text(0), s->column_text(1), s->column_text(3), s->column_int64(2)};
  }

  std::vector<CleanupEvent> events() {
    auto loaded = load_cleanup_events(*db);
    EXPECT_TRUE(loaded) << loaded.error().text;
    return loaded ? *loaded : std::vector<CleanupEvent>{};
  }

  // The database lives in a tree of its own, so its files never appear among the watched ones.
  TempTree data;
  TempTree tree;
  // Declared last and so destroyed first: the connection closes before the folder with its file
  // goes. It is optional because it can be filled only after SetUp has opened the tables.
  std::optional<sqlite::Connection> db;
};

TEST_F(WatchStore, TokenIsTheParentsCreationTime) {
  const std::string path = tree.folder("proj/target/debug");
  auto token = location_token(path);
  ASSERT_TRUE(token) << token.error().text;
  auto parent = platform::read_metadata(tree.path("proj/target"));
  // The expected text needs a creation time, so this test requires a temporary folder on a file
  // system that keeps one.
  ASSERT_TRUE(parent && parent->creation);
  EXPECT_EQ(*token, "SystemTime { intervals: " + std::to_string(parent->creation->ticks) + " }");
}

TEST_F(WatchStore, TokenRefusedWithoutAPlainParentChainOrABirthTime) {
  const std::string path = tree.folder("proj/target/debug");
  tree.symlink("link", tree.path("proj"));
  FakeFileSystem placeholder;
  // The mark sits two levels above the folder, so looking at the direct parent alone would miss
  // it.
  placeholder.add_attributes(tree.path("proj"), platform::attr::offline);
  NoBirthTimes no_birth;
  const std::pair<const char*, platform::Result<std::string>> cases[] = {
      {"volume root", location_token("/")},
      {"through a link", location_token(tree.path("link/target/debug"))},
      {"placeholder above", location_token(path, placeholder)},
      {"no creation time", location_token(path, no_birth)},
  };
  for (const auto& [name, token] : cases) {
    ASSERT_FALSE(token) << name;
    EXPECT_EQ(token.error().text, verify_text) << name;
  }
}

TEST_F(WatchStore, WatchingTwiceKeepsTheFirstRow) {
  tree.sized_file("p/target/debug/a", 10);
  const std::string first = watch(folder("p/target/debug", "Rust debug builds", 500));
  // Another kind and size for the same path change nothing: the row keeps 500 and the first kind,
  // and the same token comes back because the parent is the same.
  EXPECT_EQ(watch(folder("p/target/debug", "Other kind", 900)), first);
  EXPECT_EQ(row(tree.path("p/target/debug")), (WatchRow{tree.root(), "Rust debug builds", first, 500}));
}

TEST_F(WatchStore, AReplacedParentIsRefusedEverywhereAndItsRowStays) {
  tree.sized_file("p/target/debug/a", 10);
  const CleanupCandidate c = folder("p/target/debug", "Rust debug builds", 500);
  const std::string token = watch(c);
  // Deleting and rebuilding target gives the same paths but a parent with a new creation time, so
  // the stored token no longer fits.
  std::filesystem::remove_all(tree.path("p/target"));
  tree.sized_file("p/target/debug/a", 10);
  auto watched = watch_suggestion(*db, tree.root(), c);
  ASSERT_FALSE(watched);
  EXPECT_EQ(watched.error().text, verify_text);
  auto measured = remeasure_suggestion(*db, c, token);
  ASSERT_FALSE(measured);
  EXPECT_EQ(measured.error().text, verify_text);
  // With the folder gone, a sweep would normally record 500 bytes saved. Because the parent is not
  // the one watched, it must write no event and keep the row.
  std::filesystem::remove_all(tree.path("p/target/debug"));
  ASSERT_TRUE(sweep_watched_locations(*db, tree.root()));
  EXPECT_TRUE(row(c.path));
  EXPECT_TRUE(events().empty());
}

TEST_F(WatchStore, SweepRecordsGoneAndEmptiedFolders) {
  tree.sized_file("gone/target/debug/a", 10);
  tree.sized_file("empty/target/debug/a", 10);
  tree.sized_file("zero/target/debug/a", 10);
  tree.sized_file("kept/target/debug/a", 10);
  const std::string file = tree.sized_file("files/big.iso", 10);
  watch(folder("gone/target/debug", "Rust debug builds", 700));
  watch(folder("empty/target/debug", "Rust debug builds", 300));
  // A row of 0 bytes: when its folder vanishes the row is dropped, but no event is written, as
  // nothing was saved.
  watch(folder("zero/target/debug", "Rust debug builds", 0));
  watch(folder("kept/target/debug", "Rust debug builds", 100));
  // A single file watched at 50 bytes though it holds 10. Its row must still say 50 afterwards, as
  // the kept folder's must say 100: a sweep does not store new sizes for what still has content.
  CleanupCandidate single = folder("files/big.iso", "Disk image", 50);
  single.item = scan::ScanItem{file, 10, 10, false, scan::Category::disk_images};
  watch(single);
  std::filesystem::remove_all(tree.path("gone/target/debug"));
  std::filesystem::remove_all(tree.path("zero/target/debug"));
  // Removes the only file and leaves the folder, which counts as reduced from 300 to 0 and not as
  // gone; its row stays, now at 0.
  std::filesystem::remove(tree.path("empty/target/debug/a"));

  ASSERT_TRUE(sweep_watched_locations(*db, tree.root()));
  auto recorded = events();
  ASSERT_EQ(recorded.size(), 2u);
  // Sorted by name so that the checks do not depend on the order in which the sweep met the rows.
  std::sort(recorded.begin(), recorded.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  EXPECT_EQ(recorded[0].name, "empty");
  EXPECT_EQ(recorded[0].action, "Size reduced");
  EXPECT_EQ(recorded[0].before, 300);
  EXPECT_EQ(recorded[0].after, 0);
  EXPECT_EQ(recorded[0].saved, 300);
  EXPECT_EQ(recorded[1].name, "gone");
  EXPECT_EQ(recorded[1].action, "No longer present");
  EXPECT_EQ(recorded[1].saved, 700);
  EXPECT_EQ(recorded[1].kind, "Rust debug builds");
  EXPECT_FALSE(row(tree.path("gone/target/debug")));
  EXPECT_FALSE(row(tree.path("zero/target/debug")));
  EXPECT_EQ(row(tree.path("empty/target/debug"))->bytes, 0);
  EXPECT_EQ(row(tree.path("kept/target/debug"))->bytes, 100);
  EXPECT_EQ(row(file)->bytes, 50);

  // A second sweep finds nothing new: the vanished folders have no rows left, and the emptied one
  // already stands at 0.
  ASSERT_TRUE(sweep_watched_locations(*db, tree.root()));
  EXPECT_EQ(events().size(), 2u);
}

TEST_F(WatchStore, SweepTakesOnlyRowsOfExactlyItsRoot) {
  tree.sized_file("sub/p/target/debug/a", 10);
  CleanupCandidate c = folder("sub/p/target/debug", "Rust debug builds", 70);
  ASSERT_TRUE(watch_suggestion(*db, tree.path("sub"), c));
  std::filesystem::remove_all(c.path);
  // The outer root contains sub, yet the row was stored under sub, and roots are compared for
  // equality, not as prefixes.
  ASSERT_TRUE(sweep_watched_locations(*db, tree.root()));
  EXPECT_TRUE(row(c.path));
  ASSERT_TRUE(sweep_watched_locations(*db, tree.path("sub")));
  EXPECT_FALSE(row(c.path));
}

TEST_F(WatchStore, RemeasureRecordsReductionsAndStoresGrowth) {
  tree.sized_file("app/target/debug/a", 400);
  tree.sized_file("app/target/debug/deps/b", 600);
  CleanupCandidate c = folder("app/target/debug", "Rust debug builds", 1000);
  const std::string token = watch(c);

  // Leaves 400 of the 1000 bytes stored, so 600 are saved and the row drops to 400.
  std::filesystem::remove(tree.path("app/target/debug/deps/b"));
  auto shrunk = remeasure_suggestion(*db, c, token);
  ASSERT_TRUE(shrunk) << shrunk.error().text;
  ASSERT_TRUE(shrunk->candidate);
  EXPECT_EQ(shrunk->saved, 600u);
  EXPECT_EQ(shrunk->candidate->size, 400u);
  EXPECT_EQ(shrunk->candidate->files, 1u);
  EXPECT_TRUE(shrunk->candidate->modified);
  ASSERT_EQ(events().size(), 1u);
  EXPECT_EQ(events()[0].name, "app");
  EXPECT_EQ(events()[0].action, "Size reduced");

  // Now 400 + 5000 = 5400 bytes. Growth saves 0 and writes no event, but the row is raised, so a
  // later reduction is counted from 5400.
  tree.sized_file("app/target/debug/c", 5000);
  auto grown = remeasure_suggestion(*db, c, token);
  ASSERT_TRUE(grown) << grown.error().text;
  EXPECT_EQ(grown->saved, 0u);
  EXPECT_EQ(grown->candidate->size, 5400u);
  EXPECT_EQ(row(c.path)->bytes, 5400);
  EXPECT_EQ(events().size(), 1u);
}

TEST_F(WatchStore, RemeasureCountsOnlyFilesOfTheSameKnownFolder) {
  // Both files count for a Steam game, whatever their type: 300 + 200 = 500, equal to the stored
  // size, so nothing is saved and no event is written.
  tree.sized_file("L/steamapps/common/Game/a.pak", 300);
  tree.sized_file("L/steamapps/common/Game/readme.txt", 200);
  CleanupCandidate c = folder("L/steamapps/common/Game", "Steam games", 500);
  c.cat = "Games";
  const std::string token = watch(c);
  auto measured = remeasure_suggestion(*db, c, token);
  ASSERT_TRUE(measured) << measured.error().text;
  ASSERT_TRUE(measured->candidate);
  EXPECT_EQ(measured->candidate->size, 500u);
  EXPECT_EQ(measured->candidate->files, 2u);
  EXPECT_EQ(measured->saved, 0u);

  CleanupCandidate other = c;
  other.kind = "App caches";
  // The path already has its row, so no second one is added. The earlier token still fits, since
  // it depends on the parent folder and not on the kind.
  ASSERT_TRUE(watch_suggestion(*db, tree.root(), other));
  // No file there belongs to an application cache any more: reduced to nothing, still watched.
  auto none = remeasure_suggestion(*db, other, token);
  ASSERT_TRUE(none) << none.error().text;
  EXPECT_FALSE(none->candidate);
  EXPECT_EQ(none->saved, 500u);
  EXPECT_EQ(row(c.path)->bytes, 0);
  ASSERT_EQ(events().size(), 1u);
  EXPECT_EQ(events()[0].action, "Size reduced");
  EXPECT_EQ(events()[0].name, "Game");
}

TEST_F(WatchStore, RemeasureRefusesWhatItCannotReadWhole) {
  const std::string sub = tree.folder("p/target/debug/locked");
  tree.sized_file("p/target/debug/a", 10);
  tree.sized_file("p/target/debug/special", 10);
  // Points out of the measured folder; the total below stays at 10 + 10 = 20, so nothing behind
  // the link is counted.
  tree.symlink("p/target/debug/to_elsewhere", data.root());
  CleanupCandidate c = folder("p/target/debug", "Rust debug builds", 20);
  const std::string token = watch(c);

  auto linked_only = remeasure_suggestion(*db, c, token);
  ASSERT_TRUE(linked_only) << linked_only.error().text;  // a symbolic link below is skipped
  EXPECT_EQ(linked_only->candidate->size, 20u);

  // One folder that cannot be listed, and one file marked as a placeholder. Leaving either out
  // would be wrong: without special the total would be 10, and a saving of 10 would be recorded
  // that never happened.
  FakeFileSystem unreadable;
  unreadable.deny_listing(sub);
  FakeFileSystem placeholder;
  placeholder.add_attributes(tree.path("p/target/debug/special"), platform::attr::recall_on_open);
  // The casts give both list entries one pointer type; without them the element type of the braced
  // list could not be deduced.
  for (platform::FileSystem* fs :
       {static_cast<platform::FileSystem*>(&unreadable), static_cast<platform::FileSystem*>(&placeholder)}) {
    auto measured = remeasure_suggestion(*db, c, token, *fs);
    ASSERT_FALSE(measured);
    EXPECT_EQ(measured.error().text, verify_text);
  }
  EXPECT_TRUE(events().empty());

  // A set item says single file while the path is a folder, so the shapes disagree and the
  // measurement is refused.
  CleanupCandidate as_file = c;
  as_file.item = scan::ScanItem{c.path, 20, 20, false, scan::Category::developer};
  auto shaped = remeasure_suggestion(*db, as_file, token);
  ASSERT_FALSE(shaped);
  EXPECT_EQ(shaped.error().text, verify_text);
}

TEST_F(WatchStore, OutcomeWithoutItsRowChangesNothing) {
  auto recorded = record_cleanup_outcome(*db, tree.path("never"), "SystemTime { intervals: 1 }", 0, true);
  ASSERT_FALSE(recorded);
  EXPECT_EQ(recorded.error().text, suggestion_changed_text);
  EXPECT_TRUE(events().empty());
  // The transaction was rolled back: the next one can begin.
  tree.sized_file("p/target/debug/a", 1);
  const std::string token = watch(folder("p/target/debug", "Rust debug builds", 9));
  // The row says 9 and the outcome leaves 4, so 5 bytes are saved.
  EXPECT_EQ(record_cleanup_outcome(*db, tree.path("p/target/debug"), token, 4, false).value(), 5u);
}

TEST(EventNameTest, BuildsByProjectOthersByTheirOwnName) {
  // A Rust build takes the name of the folder above target, since debug or release would say
  // nothing. The kind stands in where there is no such folder, as for /debug, or where the name is
  // not valid UTF-8, as with the lone byte 0xff.
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"/src/app/target/debug", "Rust debug builds", "app"}, {"/src/app/target/release", "Rust release builds", "app"},
      {"/L/steamapps/common/Game", "Steam games", "Game"},   {"/home/u/Backup/abc", "iOS backup", "iOS backup"},
      {"/debug", "Rust debug builds", "Rust debug builds"},  {"/x/\xff", "App caches", "App caches"},
  };
  for (const auto& [path, kind, name] : cases) EXPECT_EQ(event_name(path, kind), name) << path;
}

TEST_F(WatchStore, HistoryIsNewestFirstAndRefusesRowsOfAnotherType) {
  // Inserted oldest first, so the order expected below cannot come from insertion order.
  ASSERT_TRUE(
      db->execute("INSERT INTO cleanup_events VALUES(1,'a','k',5,0,5,'No longer present');"
                  "INSERT INTO cleanup_events VALUES(2,'b','k',9,4,5,'Size reduced');"));
  const auto listed = events();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0], (CleanupEvent{2, "b", "k", 9, 4, 5, "Size reduced"}));
  EXPECT_EQ(listed[1].name, "a");
  const MapJson first = to_map_json(listed[0]);
  std::vector<std::string> keys;
  for (const auto& [key, value] : first.items()) keys.push_back(key);
  // The keys come out in alphabetical order, not in the order of the struct's fields.
  EXPECT_EQ(keys, (std::vector<std::string>{"action", "after", "before", "kind", "name", "saved", "stamp"}));
  // SQLite takes text in this column, so the type has to be checked on reading. One such row fails
  // the whole load, although the other two are good.
  ASSERT_TRUE(db->execute("INSERT INTO cleanup_events VALUES('soon','c','k',1,0,1,'Size reduced');"));
  auto refused = load_cleanup_events(*db);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, history_failed_text);
}

// Leaves cat, item and the times unset; the JSON text expected further down shows these defaults.
CleanupCandidate listed(std::string path, std::string kind, uint64_t size) {
  CleanupCandidate c;
  c.path = std::move(path);
  c.kind = std::move(kind);
  c.size = size;
  return c;
}

TEST(SuggestionSlotTest, FindsListedSuggestionsUnderTheRootOnly) {
  SuggestionSlot slot;
  slot.replace({listed("/r/photos", "Photo folder", 1), listed("/r/photos", "App caches", 2),
                listed("/other/x", "App caches", 3), listed("/rx/y", "App caches", 4)});
  EXPECT_EQ(slot.find("/r/photos", "/r").value().size, 2u);  // the photo folder entry is passed over
  EXPECT_FALSE(slot.find("/other/x", "/r"));
  // "/rx/y" starts with the characters "/r" but does not lie in that folder, so a plain prefix
  // test would be wrong. Under the root "/" it is found.
  EXPECT_FALSE(slot.find("/rx/y", "/r"));
  EXPECT_EQ(slot.find("/rx/y", "/").value().size, 4u);
  // Clears the slot; unlike empty() of a standard container, it asks nothing.
  slot.empty();
  EXPECT_FALSE(slot.find("/r/photos", "/r"));
}

TEST(SuggestionSlotTest, ARefreshReplacesEveryEntryOfItsPathAtTheEnd) {
  SuggestionSlot slot;
  slot.replace({listed("/r/a", "App caches", 1), listed("/r/b", "App caches", 2), listed("/r/a", "Photo folder", 3)});
  // Both entries for /r/a go, the photo folder too, and the new one is appended, so /r/b moves to
  // the front. The exact text is compared, with unset values written as null.
  const MapJson answer = slot.apply_refresh("/r/a", listed("/r/a", "App caches", 9), 0);
  EXPECT_EQ(answer.dump(), R"({"item":{"cat":"","exclusive":null,"files":0,"item":null,"kind":"App caches",)"
                           R"("modified":null,"path":"/r/a","size":9,"steam":null,"used":null},"saved":0})");
  auto list = slot.copy();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].path, "/r/b");
  EXPECT_EQ(list[1].size, 9u);
  // Without a new candidate the entry is only removed, leaving just the refreshed /r/a.
  EXPECT_EQ(slot.apply_refresh("/r/b", std::nullopt, 2).dump(), R"({"item":null,"saved":2})");
  EXPECT_EQ(slot.copy().size(), 1u);
}

TEST(CleanupTablesTest, AFolderInPlaceOfTheDatabaseFails) {
  TempTree data;
  // SQLite cannot open a folder as a database file, so the tables cannot be made.
  data.folder("history.sqlite");
  auto opened = ensure_cleanup_tables(data.root());
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().text, history_failed_text);
}

// The application's slot: a listed suggestion is looked up under the current root, and a new item
// list empties the slot with the duplicate session.
TEST(SuggestionSlotTest, TheApplicationsSlotIsFoundUnderTheCurrentRootAndEmptiedByANewItemList) {
  app::AppState state;
  state.suggestions.replace({listed("/r/a", "App caches", 1)});
  // No root is set yet, so the lookup fails with another text than for an unlisted path, even
  // though /r/a is in the slot.
  EXPECT_EQ(find_listed_suggestion(state.scan, state.suggestions, "/r/a").error().text, verify_text);
  state.scan.set_root("/r");
  EXPECT_EQ(find_listed_suggestion(state.scan, state.suggestions, "/r/a").value().root, "/r");
  EXPECT_EQ(find_listed_suggestion(state.scan, state.suggestions, "/r/b").error().text, refresh_first_text);

  // Called on the scan session, yet it must empty the slot as well. The root stays set, so the
  // lookup now fails because the path is unlisted.
  state.scan.replace_items({});
  EXPECT_TRUE(state.suggestions.copy().empty());
  EXPECT_EQ(find_listed_suggestion(state.scan, state.suggestions, "/r/a").error().text, refresh_first_text);
}

}  // namespace
}  // namespace sorvane::cleanup
