// The search through the lowered keys of the item list gives the page the per-item test gives:
// same items, same order, same cursor, for every filter, cursor and pass over the map's files.
#include "scan/search_keys.h"

#include <gtest/gtest.h>

#include <random>

#include "browse/find_files.h"
#include "scan/current_scan.h"
#include "scan/preview.h"
#include "scan/text.h"

namespace sorvane::browse {
namespace {

using scan::Category;
using scan::ScanItem;
using scan::SearchKeys;

struct Request {
  Request(std::string root_, std::optional<std::string> category_, bool direct_, std::string query_,
          std::optional<uint64_t> cursor_ = {}, bool beyond_map_ = false)
      : root(std::move(root_)),
        category(std::move(category_)),
        direct(direct_),
        query(std::move(query_)),
        cursor(cursor_),
        beyond_map(beyond_map_) {}
  std::string root;
  std::optional<std::string> category;
  bool direct;
  std::string query;
  std::optional<uint64_t> cursor;
  bool beyond_map;
};

std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
  return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

FilePage plain_page(const std::vector<ScanItem>& items, const Request& r) {
  return find_files_page(items, r.root, view_of(r.category), r.direct, r.query, r.cursor, r.beyond_map, '\\');
}

FilePage keyed_page(const std::vector<ScanItem>& items, const SearchKeys& keys, const Request& r) {
  return find_files_page(items, keys, r.root, view_of(r.category), r.direct, r.query, r.cursor, r.beyond_map, '\\');
}

// The steps of a page as the rules state them, one item at a time, with nothing cached.
FilePage reference_page(const std::vector<ScanItem>& items, const Request& r) {
  FilePage page;
  const std::string needle = scan::unicode_lower(r.query);
  std::size_t pass_over = !r.cursor && r.beyond_map ? map_single_files : 0;
  for (uint64_t i = r.cursor.value_or(0); i < items.size(); ++i) {
    if (!scan::folder_match(items[i], r.root, view_of(r.category), r.direct, '\\')) continue;
    if (pass_over > 0) {
      --pass_over;
      continue;
    }
    if (scan::unicode_lower(items[i].path).find(needle) == std::string::npos) continue;
    if (page.items.size() == files_per_page) {
      page.next = i;
      break;
    }
    page.items.push_back(items[i]);
  }
  return page;
}

std::string describe(const Request& r) {
  std::string text = "root=" + r.root + " query=" + r.query + " cat=" + r.category.value_or("-") +
                     " direct=" + std::to_string(r.direct) + " beyond=" + std::to_string(r.beyond_map);
  if (r.cursor) text += " cursor=" + std::to_string(*r.cursor);
  return text;
}

std::vector<std::size_t> indices_of(const std::vector<ScanItem>& items, const FilePage& page) {
  std::vector<std::size_t> out;
  for (const ScanItem& answered : page.items)
    for (std::size_t i = 0; i < items.size(); ++i)
      if (items[i] == answered) out.push_back(i);
  return out;
}

std::vector<ScanItem> mixed_items() {
  const std::pair<const char*, Category> rows[] = {
      {"C:\\Docs\\Annual Report.pdf", Category::documents},  // 0
      {"C:\\Docs\\sub\\notes.txt", Category::documents},     // 1
      {"C:\\Music\\ÉTÉ.mp3", Category::music},               // 2
      {"C:\\Music\\STRASSE.flac", Category::music},          // 3
      {"C:\\Music\\Straße.flac", Category::music},           // 4
      {"C:\\Lab\\İstanbul.csv", Category::documents},        // 5: lowers to three bytes more than "i"
      {"C:\\Lab\\ẞig.csv", Category::documents},             // 6: lowers to one byte fewer
      {"C:\\Lab\\\u212Aelvin.csv", Category::documents},     // 7: the Kelvin sign lowers to 'k'
      {"C:\\Lab\\k2.csv", Category::documents},              // 8
      {"C:\\Tmp\\qx", Category::other},                      // 9
      {"C:\\Tmp\\zw", Category::other},                      // 10
      {"C:\\Tmp\\Last.END", Category::other},                // 11
  };
  std::vector<ScanItem> items;
  uint64_t size = 1000;
  for (const auto& [path, cat] : rows) {
    items.push_back(ScanItem{path, size, size, false, cat});
    --size;
  }
  return items;
}

TEST(SearchKeys, HoldEachPathLoweredInListOrder) {
  const auto items = mixed_items();
  // One part, a part a key, and parts whose ends fall inside the cases below.
  for (const std::size_t part_items : {SearchKeys::default_part_items(items.size()), std::size_t{1}, std::size_t{5}}) {
    SCOPED_TRACE(part_items);
    const SearchKeys keys(items, part_items);
    ASSERT_EQ(keys.size(), items.size());
    for (std::size_t i = 0; i < items.size(); ++i) EXPECT_EQ(keys.key(i), scan::unicode_lower(items[i].path));
    EXPECT_EQ(keys.key(5), "c:\\lab\\i\u0307stanbul.csv");
    EXPECT_EQ(keys.key(6), "c:\\lab\\ßig.csv");
    EXPECT_GE(keys.bytes(), keys.key(0).size() + keys.size() * sizeof(std::size_t));

    EXPECT_EQ(keys.next_holding("c:\\", 0), 0u);
    EXPECT_EQ(keys.next_holding("c:\\", 7), 7u);
    EXPECT_EQ(keys.next_holding("", 4), 4u);
    EXPECT_EQ(keys.next_holding("csv", 0), 5u);
    EXPECT_EQ(keys.next_holding("csv", 6), 6u);
    EXPECT_EQ(keys.next_holding("k2", 1), 8u);
    EXPECT_EQ(keys.next_holding("csv", 9), items.size());
    EXPECT_EQ(keys.next_holding("c:\\", items.size()), items.size());
    EXPECT_EQ(keys.next_holding("last.end", 0), 11u);
    EXPECT_TRUE(keys.holds(9, "tmp\\qx"));
    EXPECT_FALSE(keys.holds(9, "qxc:"));  // the start of the next key is no part of this one
    EXPECT_FALSE(keys.holds(9, std::string("qx\0", 3)));
    EXPECT_TRUE(keys.holds(0, "c:\\docs\\annual report.pdf"));
  }

  EXPECT_EQ(SearchKeys().size(), 0u);
  EXPECT_EQ(SearchKeys().next_holding("a", 0), 0u);
  EXPECT_EQ(SearchKeys(std::vector<ScanItem>{}).next_holding("", 0), 0u);
  // A large list is built in a few parts, a small one in one.
  EXPECT_EQ(SearchKeys::default_part_items(1'000'000), 125'000u);
  EXPECT_GE(SearchKeys::default_part_items(100), 100u);
}

// Each case states its answer, and the keyed page must equal the per-item page as well.
TEST(FindFilesThroughKeys, SamePageAsThePerItemTest) {
  const auto items = mixed_items();
  struct Case {
    Request request;
    std::vector<std::size_t> expected;
  };
  const Case cases[] = {
      {{"C:", {}, false, "ANNUAL"}, {0}},
      {{"C:", {}, false, "c:\\docs\\annual"}, {0}},  // at the very start of the first key
      {{"C:", {}, false, "last.END"}, {11}},         // at the very end of the last key
      {{"C:", {}, false, ".CSV"}, {5, 6, 7, 8}},     // at the end of keys in the middle
      {{"C:", {}, false, "été"}, {2}},
      {{"C:", {}, false, "STRAßE"}, {4}},
      {{"C:", {}, false, "strasse"}, {3}},
      {{"C:", {}, false, "İSTANBUL"}, {5}},
      {{"C:", {}, false, "\\istanbul"}, {}},  // the dotted capital I lowers to i and a combining dot
      {{"C:", {}, false, "ẞIG"}, {6}},
      {{"C:", {}, false, "ßig.csv"}, {6}},
      {{"C:", {}, false, "KELVIN"}, {7}},
      {{"C:", {}, false, "\\\u212A"}, {7, 8}},
      {{"C:", {}, false, "qxc:\\tmp\\zw"}, {}},           // only across two neighbouring keys
      {{"C:", {}, false, std::string("qx\0c:", 5)}, {}},  // the same with the separator
      {{"C:", {}, false, std::string("\0", 1)}, {}},      // the separator alone
      {{"C:", {}, false, "nothing at all"}, {}},
      {{"C:\\Music", {}, false, "S"}, {2, 3, 4}},  // "music" holds an s
      {{"C:\\Music\\", {}, false, "mp3"}, {2}},
      {{"C:", "Music", false, "e"}, {3, 4}},  // é is no e
      {{"C:", "Documents", false, "s"}, {0, 1, 5, 6, 7, 8}},
      {{"C:", "music", false, "e"}, {}},  // the label is exact
      {{"C:\\Docs", {}, true, "docs"}, {0}},
      {{"C:\\Docs", {}, false, "docs"}, {0, 1}},
      {{"C:\\Doc", {}, false, "docs"}, {}},
      {{"C:", {}, false, "c:", 9}, {9, 10, 11}},
      {{"C:", {}, false, "c:", 12}, {}},
      {{"C:", {}, false, "c:", 1'000'000}, {}},
      {{"C:", {}, false, "c:", std::nullopt, true}, {}},  // fewer than the map's files pass
      {{"C:", {}, false, ""}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
  };
  // One part, and parts so small that keys of one page lie in several.
  for (const std::size_t part_items : {SearchKeys::default_part_items(items.size()), std::size_t{1}, std::size_t{5}}) {
    const SearchKeys keys(items, part_items);
    for (const Case& c : cases) {
      const FilePage keyed = keyed_page(items, keys, c.request);
      const FilePage plain = plain_page(items, c.request);
      EXPECT_EQ(indices_of(items, keyed), c.expected) << describe(c.request);
      EXPECT_EQ(keyed.items, plain.items) << describe(c.request);
      EXPECT_EQ(keyed.next, plain.next) << describe(c.request);
      EXPECT_EQ(keyed.next, std::nullopt) << describe(c.request);
    }
  }
}

// Folders interleaved in the list, every third file named so the query holds it.
std::vector<ScanItem> generated(std::size_t count) {
  std::vector<ScanItem> items;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string folder = i % 4 == 0 ? "C:\\Other" : "C:\\Data";
    const std::string name = i % 3 == 0 ? "Match " : "plain ";
    items.push_back(ScanItem{folder + "\\" + name + std::to_string(i), 10 * count - i, 1, false, Category::other});
  }
  return items;
}

TEST(FindFilesThroughKeys, CursorPagesOverSeveralPages) {
  const auto items = generated(700);
  const SearchKeys keys(items, 97);
  Request request{"C:\\Data", {}, false, "MATCH"};
  std::vector<ScanItem> walked;
  int pages = 0;
  for (;;) {
    const FilePage keyed = keyed_page(items, keys, request);
    const FilePage plain = plain_page(items, request);
    ASSERT_EQ(keyed.items, plain.items) << describe(request);
    ASSERT_EQ(keyed.next, plain.next) << describe(request);
    walked.insert(walked.end(), keyed.items.begin(), keyed.items.end());
    ++pages;
    if (!keyed.next) break;
    EXPECT_EQ(keyed.items.size(), files_per_page);
    EXPECT_EQ(items[*keyed.next].path.find("Match"), 8u) << *keyed.next;
    request.cursor = keyed.next;
  }
  std::vector<ScanItem> every;
  for (std::size_t i = 0; i < items.size(); ++i)
    if (i % 4 != 0 && i % 3 == 0) every.push_back(items[i]);
  EXPECT_EQ(walked, every);
  EXPECT_EQ(pages, static_cast<int>((every.size() + files_per_page - 1) / files_per_page));
}

// The pass-over counts files of the folder whatever the query, so a search beyond the map starts
// after the 4,096th file of the folder.
TEST(FindFilesThroughKeys, BeyondMapPassesOverTheSameFiles) {
  const auto items = generated(7'000);  // 5,250 files in C:\Data
  const SearchKeys keys(items, 1'000);
  std::size_t in_folder = 0;
  std::size_t first_after = 0;
  for (std::size_t i = 0; i < items.size() && first_after == 0; ++i)
    if (i % 4 != 0 && ++in_folder == map_single_files + 1) first_after = i;
  const Request cases[] = {
      {"C:\\Data", {}, false, "match", {}, true},  {"C:\\Data", {}, false, "PLAIN", {}, true},
      {"C:\\Data", {}, false, "match", 12, true},   // a cursor disarms the pass-over
      {"C:\\Other", {}, false, "match", {}, true},  // 1,750 files: fewer than the map shows
      {"C:", {}, false, "C:\\DATA\\", {}, true},
  };
  for (const Request& r : cases) {
    const FilePage keyed = keyed_page(items, keys, r);
    EXPECT_EQ(keyed.items, plain_page(items, r).items) << describe(r);
    EXPECT_EQ(keyed.next, plain_page(items, r).next) << describe(r);
    EXPECT_EQ(keyed.items, reference_page(items, r).items) << describe(r);
  }
  const FilePage beyond = keyed_page(items, keys, cases[0]);
  ASSERT_FALSE(beyond.items.empty());
  EXPECT_GE(indices_of(items, beyond).front(), first_after);
  EXPECT_TRUE(keyed_page(items, keys, cases[3]).items.empty());
  EXPECT_EQ(indices_of(items, keyed_page(items, keys, cases[2])).front(), 15u);
}

// Random lists and requests over a small alphabet, so that matches, near matches and letters whose
// lowering changes length are frequent (and bytes that are no UTF-8), against the rules applied one
// item at a time.
TEST(FindFilesThroughKeys, RandomRequestsAgreeWithTheReference) {
  std::mt19937 rng(7);
  const std::vector<std::string> pieces = {"a", "B", "ab",     "\\", "É", "é", "ß",    "ẞ",
                                           "İ", "i", "\u212A", "k",  ".", "X", "\xFF", "\xC3"};
  auto random_text = [&](std::size_t max_pieces) {
    std::string text;
    for (std::size_t n = 1 + rng() % max_pieces; n > 0; --n) text += pieces[rng() % pieces.size()];
    return text;
  };
  const std::string roots[] = {"C:", "C:\\a", "C:\\B", "C:\\ab\\"};
  for (int round = 0; round < 300; ++round) {
    std::vector<ScanItem> items;
    // Every fiftieth list is long enough for a page beyond the map to show files.
    const std::size_t length = round % 50 == 0 ? map_single_files + rng() % 600 : rng() % 160;
    for (std::size_t n = length; n > 0; --n) {
      std::string path = roots[rng() % 3] + "\\" + random_text(6);
      items.push_back(ScanItem{path, 0, 0, false, static_cast<Category>(rng() % 3)});
    }
    const SearchKeys keys(items, rng() % 2 == 0 ? SearchKeys::default_part_items(items.size()) : 1 + rng() % 40);
    for (int ask = 0; ask < 20; ++ask) {
      Request r{roots[rng() % 4], {}, rng() % 4 == 0, random_text(3)};
      if (rng() % 3 == 0) r.category = std::string(scan::category_labels[rng() % 3]);
      if (rng() % 4 == 0) r.cursor = rng() % (items.size() + 2);
      if (rng() % 5 == 0) r.query.clear();
      r.beyond_map = rng() % 3 == 0;
      const FilePage expected = reference_page(items, r);
      const FilePage keyed = keyed_page(items, keys, r);
      ASSERT_EQ(keyed.items, expected.items) << describe(r);
      ASSERT_EQ(keyed.next, expected.next) << describe(r);
      ASSERT_EQ(plain_page(items, r).items, expected.items) << describe(r);
    }
  }
}

TEST(CurrentScanKeys, BuiltOnceAndRebuiltAfterTheListIsReplaced) {
  int emptied = 0;
  scan::CurrentScan current([&] { ++emptied; });
  current.replace_items({ScanItem{"/old/Alpha.txt", 2, 2, false, Category::documents}});
  auto search = [&](std::string_view query) {
    auto items = current.items.lock();
    std::vector<std::string> paths;
    for (const auto& item : current_files_page(current, *items, "", {}, false, query, {}, false).items)
      paths.push_back(item.path.str());
    return paths;
  };
  EXPECT_EQ(search("ALPHA"), std::vector<std::string>{"/old/Alpha.txt"});
  std::shared_ptr<const SearchKeys> first;
  {
    auto items = current.items.lock();
    first = current.search_keys(*items);
    EXPECT_EQ(current.search_keys(*items), first);
  }
  current.replace_items({ScanItem{"/new/Beta.txt", 3, 3, false, Category::documents},
                         ScanItem{"/new/alphabet.txt", 1, 1, false, Category::documents}});
  EXPECT_EQ(emptied, 2);
  EXPECT_EQ(search("ALPHA"), std::vector<std::string>{"/new/alphabet.txt"});
  EXPECT_EQ(search("beta"), std::vector<std::string>{"/new/Beta.txt"});
  {
    auto items = current.items.lock();
    const auto second = current.search_keys(*items);
    EXPECT_NE(second, first);
    ASSERT_EQ(second->size(), 2u);
    EXPECT_EQ(second->key(0), "/new/beta.txt");
  }
  EXPECT_EQ(first->key(0), "/old/alpha.txt");  // a holder keeps the old keys whole
  current.replace_items({});
  EXPECT_TRUE(search("alpha").empty());
}

}  // namespace
}  // namespace sorvane::browse
