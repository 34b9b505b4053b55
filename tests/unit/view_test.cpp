// Pages of the largest files: cursors, the pass over the map's files, the search.
#include <gtest/gtest.h>

#include "browse/find_files.h"

namespace sorvane::browse {
namespace {

using scan::Category;
using scan::ScanItem;

// Builds paths folder\f0, folder\f1 and so on, with the first number falling from 1'000'000 by one
// per item, so an item's index can be read from its name when the list holds just this folder.
std::vector<ScanItem> numbered(std::string_view folder, std::size_t count, Category cat = Category::documents) {
  std::vector<ScanItem> items;
  for (std::size_t i = 0; i < count; ++i)
    items.push_back(ScanItem{std::string(folder) + "\\f" + std::to_string(i), 1'000'000 - i, 1, false, cat});
  return items;
}

// Fixes the separator to a backslash, so the Windows-style paths here give the same result on any
// platform. The category comes last here but third in find_files_page.
FilePage page(const std::vector<ScanItem>& items, std::string_view root, std::string_view query = "",
              std::optional<uint64_t> cursor = {}, bool beyond_map = false, bool direct = false,
              std::optional<std::string_view> category = {}) {
  return find_files_page(items, root, category, direct, query, cursor, beyond_map, '\\');
}

TEST(FindFilesPage, PagesOfFiftyWithACursor) {
  // Exactly fifty matches fill the page yet leave no cursor: next is set only when another match
  // follows.
  const auto exactly = numbered("C:\\Data", 50);
  EXPECT_EQ(page(exactly, "C:\\Data").items.size(), 50u);
  EXPECT_EQ(page(exactly, "C:\\Data").next, std::nullopt);

  // The three foreign files take indexes 0 to 2, so f0 sits at 3, f49 at 52 and f50 at 53. The
  // expected cursor of 53 is thus a position in the whole list, not a count of matches.
  auto items = numbered("C:\\Other", 3);
  for (auto& i : numbered("C:\\Data", 51)) items.push_back(i);
  const FilePage first = page(items, "C:\\Data\\");
  ASSERT_EQ(first.items.size(), 50u);
  EXPECT_EQ(first.items.front().path, "C:\\Data\\f0");
  ASSERT_EQ(first.next, 53u);
  const FilePage second = page(items, "C:\\Data", "", first.next);
  ASSERT_EQ(second.items.size(), 1u);
  EXPECT_EQ(second.items[0], items[53]);
  EXPECT_EQ(second.next, std::nullopt);

  // 54 is the list's size, the first index past its end; a stale or oversized cursor gives an
  // empty last page, not an error.
  for (uint64_t past : {uint64_t{54}, uint64_t{1'000}}) {
    const FilePage none = page(items, "C:\\Data", "", past);
    EXPECT_TRUE(none.items.empty());
    EXPECT_EQ(none.next, std::nullopt);
  }
  EXPECT_TRUE(page({}, "C:\\Data").items.empty());
}

TEST(FindFilesPage, BeyondMapPassesOverTheMapsFilesWithoutACursor) {
  const auto items = numbered("C:\\Data", 5'000);
  const FilePage beyond = page(items, "C:\\Data", "", std::nullopt, true);
  ASSERT_FALSE(beyond.items.empty());
  EXPECT_EQ(beyond.items.front().path, "C:\\Data\\f4096");
  // The first 4,096 files are passed over, so the page covers f4096 to f4145 and the next match is
  // at 4,096 + 50.
  EXPECT_EQ(beyond.next, 4'146u);
  // An explicit cursor wins over beyond_map, which sets the start only when there is no cursor.
  EXPECT_EQ(page(items, "C:\\Data", "", 10, true).items.front().path, "C:\\Data\\f10");
  // The passed-over files count whether or not they hold the query.
  const FilePage searched = page(items, "C:\\Data", "f41", std::nullopt, true);
  ASSERT_FALSE(searched.items.empty());
  EXPECT_EQ(searched.items.front().path, "C:\\Data\\f4100");
  // The names holding "f1" end at f1999, all inside the passed-over stretch, so nothing is left to
  // find.
  EXPECT_TRUE(page(items, "C:\\Data", "f1", std::nullopt, true).items.empty());
}

TEST(FindFilesPage, QueryMatchesTheWholePathInAnyLetterCase) {
  const std::vector<ScanItem> items{
      {"C:\\Docs\\annual report.pdf", 30, 30, false, Category::documents},
      {"C:\\Docs\\sub\\notes.txt", 20, 20, false, Category::documents},
      {"C:\\Music\\ÉTÉ.mp3", 10, 10, false, Category::music},
      {"C:\\Music\\straße.flac", 5, 5, false, Category::music},
      {"C:\\Lab\\\u212Aelvin.csv", 4, 4, false, Category::documents},
      {"C:\\Lab\\k2.csv", 3, 3, false, Category::documents},
  };
  auto paths = [&](std::string_view query, std::string_view root = "C:") {
    std::vector<std::string> out;
    for (const auto& i : page(items, root, query).items) out.push_back(i.path.str());
    return out;
  };
  EXPECT_EQ(paths("ANNUAL"), std::vector<std::string>{"C:\\Docs\\annual report.pdf"});
  EXPECT_EQ(paths("docs").size(), 2u);
  EXPECT_EQ(paths("été"), std::vector<std::string>{"C:\\Music\\ÉTÉ.mp3"});
  EXPECT_EQ(paths("STRASSE"), std::vector<std::string>{});  // lower-casing maps ß to itself, not to ss
  EXPECT_EQ(paths("STRAßE"), std::vector<std::string>{"C:\\Music\\straße.flac"});
  // The Kelvin sign lowers to an ASCII k, in a path and in a query alike.
  EXPECT_EQ(paths("KELVIN"), std::vector<std::string>{"C:\\Lab\\\u212Aelvin.csv"});
  // The query lowers to "\k", and its backslash ties the match to the start of a name.
  EXPECT_EQ(paths("\\\u212A"), (std::vector<std::string>{"C:\\Lab\\\u212Aelvin.csv", "C:\\Lab\\k2.csv"}));
  EXPECT_EQ(paths("lab\\é"), std::vector<std::string>{});
  EXPECT_EQ(paths("nothing at all"), std::vector<std::string>{});
  // An empty query filters nothing, but the folder still does.
  EXPECT_EQ(paths("", "D:\\Elsewhere"), std::vector<std::string>{});
}

TEST(FindFilesPage, FolderCategoryAndDirectFilters) {
  const std::vector<ScanItem> items{
      {"C:\\Data\\a.jpg", 40, 40, false, Category::photos},
      {"C:\\Data\\sub\\b.jpg", 30, 30, false, Category::photos},
      {"C:\\Data2\\c.jpg", 20, 20, false, Category::photos},
      {"C:\\Data\\d.txt", 10, 10, false, Category::documents},
  };
  // Data2 shares the text prefix "C:\Data" but isn't inside that folder, so three items remain;
  // direct then drops the one in sub.
  EXPECT_EQ(page(items, "C:\\Data").items.size(), 3u);
  EXPECT_EQ(page(items, "C:\\Data", "", {}, false, true).items.size(), 2u);
  EXPECT_EQ(page(items, "C:\\Data", "", {}, false, false, "Photos").items.size(), 2u);
  // Unlike the query, the category is matched with its letter case, and an unknown name gives no
  // items instead of lifting the filter.
  EXPECT_EQ(page(items, "C:\\Data", "", {}, false, false, "photos").items.size(), 0u);
}

TEST(FilePageJson, ItemsThenNext) {
  FilePage p{{ScanItem{"C:\\a", 3, 3, false, Category::other}}, 7};
  EXPECT_EQ(dump_json(to_json(p)), R"({"items":[{"path":"C:\\a","size":3,"summary":false,"cat":"Other"}],"next":7})");
  // With no cursor the next key stays, as null.
  EXPECT_EQ(dump_json(to_json(FilePage{})), R"({"items":[],"next":null})");
}

}  // namespace
}  // namespace sorvane::browse
