// The duplicate session: its page index, its pages, the stored session's life across searches
// and scans, and the recheck of one group.
#include "comparison/session.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "app/app_state.h"
#include "comparison/duplicate_commands.h"
#include "comparison/entry.h"
#include "comparison/recheck.h"
#include "platform/metadata.h"
#include "runtime/flags.h"
#include "scan/current_scan.h"
#include "support/scan_items.h"
#include "support/temp_tree.h"

namespace sorvane::comparison {
namespace {

using scan::ScanItem;
using testing::TempTree;

using testing::item_of;

// Groups of the given sizes whose members are entries 0, 1, 2, … in turn.
std::vector<DuplicateGroup> groups_of(std::initializer_list<uint64_t> sizes) {
  std::vector<DuplicateGroup> groups;
  // The counter runs on across groups, so {2, 3} gives entries 0, 1 and then 2, 3, 4. Tests rely
  // on this to work out which file opens a later group.
  uint64_t entry = 0;
  for (uint64_t n : sizes) {
    DuplicateGroup g;
    for (uint64_t i = 0; i < n; ++i) g.push_back(GroupMember{entry++, {}});
    groups.push_back(std::move(g));
  }
  return groups;
}

// A page start is {group index, offset within that group}, and a page holds at most fifty files.
// In {30, 20, 5} the first two groups fill page 0 exactly, so group 2 starts the next; in {30, 21}
// the sum is 51, so group 1 moves on whole. In {10, 51, 3} the large group starts its own pages at
// offsets 0 and 50, and the last group does not join the one file left over. No groups at all
// still make one page.
TEST(PaginateGroups, GroupsThatFitAreNeverSplitAndLargeOnesGetPagesOfTheirOwn) {
  struct Case {
    std::initializer_list<uint64_t> sizes;
    std::vector<PageStart> pages;
  } cases[] = {
      {{}, {{0, 0}}},
      {{30, 20, 5}, {{0, 0}, {2, 0}}},
      {{30, 21}, {{0, 0}, {1, 0}}},
      {{50, 2}, {{0, 0}, {1, 0}}},
      {{10, 51, 3}, {{0, 0}, {1, 0}, {1, 50}, {2, 0}}},
      {{120, 2}, {{0, 0}, {0, 50}, {0, 100}, {1, 0}}},
      {{100}, {{0, 0}, {0, 50}}},
      {{2, 2, 2}, {{0, 0}}},
  };
  for (const auto& c : cases) EXPECT_EQ(paginate_groups(groups_of(c.sizes)), c.pages);
}

// Appends the items that the groups' entry numbers index, so the caller must pass an empty vector
// for entry i to be items[i], with the path "/f" and i. The skipped and alias counts are arbitrary
// but different, so that swapping them would show in the JSON.
DuplicateSession session_of(std::initializer_list<uint64_t> sizes, uint64_t id, std::vector<ScanItem>& items) {
  DuplicateSession s;
  s.groups = groups_of(sizes);
  s.pages = paginate_groups(s.groups);
  s.id = id;
  s.skipped = 3;
  s.aliases = 4;
  uint64_t total = 0;
  for (uint64_t n : sizes) total += n;
  for (uint64_t i = 0; i < total; ++i) items.push_back(ScanItem{"/f" + std::to_string(i), 1, 1, false, {}});
  return s;
}

// (number, offset, count, first file's path, files listed) of each slice of a page.
std::vector<std::tuple<uint64_t, uint64_t, uint64_t, std::string, std::size_t>> slices(const Json& page) {
  std::vector<std::tuple<uint64_t, uint64_t, uint64_t, std::string, std::size_t>> out;
  // Reads the first file of each slice, so a page must not list a group without files. The count
  // is the size of the whole group, while the last value is how many of its files this page lists.
  for (const auto& g : page["groups"])
    out.emplace_back(g["number"], g["offset"], g["count"], g["files"][0]["path"], g["files"].size());
  return out;
}

TEST(SessionPage, OneHundredTwentyCopiesPageAsFiftyFiftyTwenty) {
  std::vector<ScanItem> items;
  const auto s = session_of({120, 5}, 7, items);
  using Slices = decltype(slices(Json{}));
  // Entry numbers continue from the 120 copies, so the second group begins at /f120. The third
  // page starts at offset 100 and has 20 files left, and the five files of group 2 do not fill it
  // up.
  const Slices expected[] = {
      {{1, 0, 120, "/f0", 50}}, {{1, 50, 120, "/f50", 50}}, {{1, 100, 120, "/f100", 20}}, {{2, 0, 5, "/f120", 5}}};
  for (uint64_t p = 0; p < 4; ++p) {
    auto page = session_page(s, items, 7, p);
    ASSERT_TRUE(page);
    EXPECT_EQ(slices(*page), expected[p]) << p;
    EXPECT_EQ((*page)["pages"], 4);
    EXPECT_EQ((*page)["total"], 2);
  }
  const auto first = *session_page(s, items, 7, 0);
  // The 68 characters end just inside the key after "aliases", so this compares the order of the
  // leading keys as well as their values, without spelling out the file list.
  EXPECT_EQ(first.dump().substr(0, 68), R"({"session":7,"page":0,"pages":4,"total":2,"skipped":3,"aliases":4,"g)");
  EXPECT_EQ(first["groups"][0]["files"][0], scan::to_json(items[0]));
}

TEST(SessionPage, SmallGroupsShareAPageAndNumbersCountAcrossPages) {
  std::vector<ScanItem> items;
  const auto s = session_of({10, 51, 3}, 1, items);
  using Slices = decltype(slices(Json{}));
  EXPECT_EQ(slices(*session_page(s, items, 1, 0)), (Slices{{1, 0, 10, "/f0", 10}}));
  EXPECT_EQ(slices(*session_page(s, items, 1, 1)), (Slices{{2, 0, 51, "/f10", 50}}));
  // The ten files of group 1 and fifty of group 2 come earlier, so the remaining file is /f60. The
  // slice still reports the full count of 51, which tells the page that it shows part of a group.
  EXPECT_EQ(slices(*session_page(s, items, 1, 2)), (Slices{{2, 50, 51, "/f60", 1}}));
  EXPECT_EQ(slices(*session_page(s, items, 1, 3)), (Slices{{3, 0, 3, "/f61", 3}}));
  std::vector<ScanItem> more;
  const auto shared = session_of({30, 20, 5}, 1, more);
  // 30 + 20 fills the page, so the group of five is not listed here.
  EXPECT_EQ(slices(*session_page(shared, more, 1, 0)), (Slices{{1, 0, 30, "/f0", 30}, {2, 0, 20, "/f30", 20}}));
}

TEST(SessionPage, RefusesAnotherIdBeforeABadPage) {
  std::vector<ScanItem> items;
  // A session without groups still has page 0, which makes page 1 the first bad one.
  const auto s = session_of({}, 5, items);
  auto empty = session_page(s, items, 5, 0);
  ASSERT_TRUE(empty);
  EXPECT_EQ((*empty)["pages"], 1);
  EXPECT_EQ((*empty)["groups"], Json::array());
  EXPECT_EQ(session_page(s, items, 5, 1).error().text, "Invalid comparison page.");
  // Both the id and the page are wrong here, and the id's message must win: a page number means
  // nothing for another session.
  EXPECT_EQ(session_page(s, items, 4, 1).error().text, "Comparison expired. Compare files again.");
}

// The commands' work through the library, on a current scan filled directly.
class StoredSession : public ::testing::Test {
 protected:
  static void ignore(const ComparisonProgress&) {}
  // Answers the first page of the new session. The search reads the cancel flag of the shared
  // state, so a test cancels it by setting that flag beforehand.
  platform::Result<Json> search(std::string_view scope) {
    return search_current_scan(state.scan, state.duplicates, scope, state.flags.cancel_requested, ignore);
  }
  platform::Result<Json> page(uint64_t id, uint64_t number) {
    return stored_session_page(state.scan, state.duplicates, id, number);
  }
  app::AppState state;
};

TEST_F(StoredSession, ASearchStoresASessionThatLaterSearchesAndScansReplace) {
  TempTree t;
  std::vector<ScanItem> items;
  // Adding 1000 gives the names equal length, so their text order is also their numeric order. The
  // content has 4 bytes against 13 for the other pair, which makes two groups of different file
  // lengths.
  for (int i = 0; i < 120; ++i) items.push_back(item_of(t.file("copy" + std::to_string(1000 + i), "same")));
  items.push_back(item_of(t.file("x1", "other content")));
  items.push_back(item_of(t.file("x2", "other content")));
  state.scan.replace_items(items);

  auto first = search("All files");
  ASSERT_TRUE(first);
  const uint64_t id = (*first)["session"];
  // The pair takes page 0 because 2 + 120 does not fit on one page; the copies then need three
  // more, with 50, 50 and 20 files.
  EXPECT_EQ((*first)["pages"], 4);
  EXPECT_EQ((*first)["groups"][0]["number"], 1);
  EXPECT_EQ((*first)["groups"][0]["count"], 2);  // the longer files come first
  EXPECT_EQ(page(id, 3)->at("groups")[0]["files"].size(), 20u);

  // A cancelled search leaves the stored session as it was.
  state.flags.cancel_requested = true;
  EXPECT_EQ(search("All files").error().text, "Comparison cancelled");
  state.flags.cancel_requested = false;
  EXPECT_TRUE(page(id, 0));

  auto second = search("Nothing");
  ASSERT_TRUE(second);
  // The id grows by exactly one, so the cancelled search in between used none up. A search that
  // finds no groups still replaces the stored session.
  EXPECT_EQ((*second)["session"], id + 1);
  EXPECT_EQ((*second)["total"], 0);
  EXPECT_EQ(page(id, 0).error().text, "Comparison expired. Compare files again.");
  EXPECT_EQ(page(id + 1, 1).error().text, "Invalid comparison page.");

  state.scan.replace_items(items);  // a rescan
  // The items are the same as before, yet replacing them ends the session. The message differs
  // from the one for an outdated id, because now no session is stored at all.
  EXPECT_EQ(page(id + 1, 0).error().text, "Compare files again.");
  EXPECT_EQ(recheck_duplicate_group(state.scan, state.duplicates, id + 1, 1, never_cancelled).error().text,
            "Compare files again.");
}

struct RecheckFixture {
  TempTree t;
  std::vector<ScanItem> items;
  std::optional<DuplicateSession> session;
  std::vector<ComparisonProgress> events;
  std::atomic<bool> cancel{false};

  // The files are created empty and then extended, so they read as zeros and are equal whatever
  // their size, while taking almost no disk space. Extending must come before item_of, so that the
  // item describes the final file.
  explicit RecheckFixture(uint64_t size, int copies = 2) {
    for (int i = 0; i < copies; ++i) {
      const auto path = t.path("f" + std::to_string(i));
      t.file("f" + std::to_string(i), "");
      std::filesystem::resize_file(path, size);
      items.push_back(item_of(path));
    }
    // The group a search would have stored, without reading the (possibly huge) files.
    DuplicateGroup group;
    // The identity is taken from the file as it is now. A test that alters a file after
    // construction therefore makes it differ from what the group remembers.
    for (std::size_t i = 0; i < items.size(); ++i) group.push_back(GroupMember{i, open_entry(items[i])->identity});
    std::vector<DuplicateGroup> groups{group};
    session = DuplicateSession{groups, 0, 0, paginate_groups(groups), 9};
  }
  // Clears the events first, so they belong to the latest call alone. Group numbers start at 1,
  // and 9 is the id given to the session above.
  platform::Result<void> recheck(uint64_t number = 1, uint64_t id = 9) {
    events.clear();
    return recheck_group(session, items, id, number, cancel,
                         [this](const ComparisonProgress& p) { events.push_back(p); });
  }
};

TEST(Recheck, TwoFilesOf300000BytesReport600000BytesAndAtMost98PercentBeforeTheEnd) {
  RecheckFixture f(300'000);
  ASSERT_EQ(f.session->groups.size(), 1u);
  ASSERT_TRUE(f.recheck());
  ASSERT_GE(f.events.size(), 3u);
  const auto n = f.events.size();
  EXPECT_EQ(to_json(f.events[0]), (Json{{"phase", "Rechecking original identities and bytes"},
                                        {"files", 0},
                                        {"total", 2},
                                        {"bytes", 0},
                                        {"groups", 0},
                                        {"skipped", 0},
                                        {"percent", 0.0}}));
  // The last two events belong to the confirming phase at 99 and 100 percent, so the loop stops
  // before them. Writing i + 2 < n avoids an unsigned subtraction.
  for (std::size_t i = 0; i + 2 < n; ++i) EXPECT_LE(f.events[i].percent, 98.0);
  // Both files of the pair count towards the bytes: 2 × 300,000 = 600,000. The group is counted in
  // the final event, once its second file is confirmed.
  EXPECT_EQ(to_json(f.events[n - 2]), (Json{{"phase", "Confirming file identities"},
                                            {"files", 1},
                                            {"total", 2},
                                            {"bytes", 600000},
                                            {"groups", 0},
                                            {"skipped", 0},
                                            {"percent", 99.0}}));
  EXPECT_EQ(to_json(f.events[n - 1]), (Json{{"phase", "Confirming file identities"},
                                            {"files", 2},
                                            {"total", 2},
                                            {"bytes", 600000},
                                            {"groups", 1},
                                            {"skipped", 0},
                                            {"percent", 100.0}}));
}

TEST(Recheck, RefusesUnknownSessionsAndGroupsInOrder) {
  RecheckFixture f(10, 3);
  EXPECT_EQ(f.recheck(1, 8).error().text, "Comparison expired. Compare files again.");
  EXPECT_EQ(f.recheck(0).error().text, "Unknown comparison group.");
  // The session holds one group, so 0 and 2 lie just outside the valid numbers on either side.
  EXPECT_EQ(f.recheck(2).error().text, "Unknown comparison group.");
  EXPECT_TRUE(f.recheck(1));
  EXPECT_EQ(f.events[f.events.size() - 2].files, 2u);
  EXPECT_EQ(f.events.back().files, 3u);
  f.cancel = true;
  // With the cancel flag set, an outdated id is still reported as expired. For a valid request the
  // cancellation is noticed before the first progress event, hence the empty list.
  EXPECT_EQ(f.recheck(1, 8).error().text, "Comparison expired. Compare files again.");
  EXPECT_EQ(f.recheck(1).error().text, "Recheck cancelled.");
  EXPECT_TRUE(f.events.empty());
  f.session.reset();
  EXPECT_EQ(f.recheck().error().text, "Compare files again.");
}

// Each change is made after the group's identities were recorded. Touching a file alters no byte
// and must still be refused, and the failed recheck must leave the group in the session.
TEST(Recheck, AChangedCopyAnswersTheChangedCopySentenceAndStaysInTheSession) {
  const char* changed = "A copy changed or became unavailable. Compare files again before choosing keepers.";
  enum Change { touched, shortened, hard_link_to_reference, reference_touched };
  for (Change change : {touched, shortened, hard_link_to_reference, reference_touched}) {
    SCOPED_TRACE(change);
    RecheckFixture f(1000);
    const std::string member = f.items[1].path.str();
    if (change == touched || change == reference_touched) {
      // The first entry is the access time, which UTIME_OMIT leaves alone; the second sets the
      // modification time to a fixed moment in the past.
      struct timespec times[2] = {{0, UTIME_OMIT}, {1'000'000, 0}};
      const std::string path = change == touched ? member : f.items[0].path.str();
      ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    } else if (change == shortened) {
      std::filesystem::resize_file(member, 999);
    } else {
      // The name now leads to the reference file itself. Its bytes would compare equal, but it is
      // no longer a separate copy.
      std::filesystem::remove(member);
      ASSERT_EQ(link(f.items[0].path.c_str(), member.c_str()), 0);
    }
    EXPECT_EQ(f.recheck().error().text, changed);
    EXPECT_EQ(f.session->groups.size(), 1u);
  }
}

TEST(Recheck, CancelWhileAPairIsReadAnswersRecheckCancelled) {
  RecheckFixture f(4ull << 30);  // sparse: long enough to read that a throttled event comes mid-pair
  uint64_t bytes_at_cancel = 0;
  auto r = recheck_group(f.session, f.items, 9, 1, f.cancel, [&](const ComparisonProgress& p) {
    // Cancels at the first event that reports bytes, and the second condition keeps the count from
    // that moment. It must stay below 8 GiB, the total of both files, to show that the read
    // stopped early.
    if (p.bytes > 0 && !f.cancel) {
      bytes_at_cancel = p.bytes;
      f.cancel = true;
    }
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "Recheck cancelled.");
  EXPECT_GT(bytes_at_cancel, 0u);
  EXPECT_LT(bytes_at_cancel, 8ull << 30);
}

}  // namespace
}  // namespace sorvane::comparison
