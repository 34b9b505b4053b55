#include "scan/preview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>

#include "scan/walk.h"
#include "support/temp_tree.h"

namespace sorvane::scan {
namespace {

ScanItem item(std::string path, uint64_t size, Category cat = Category::other) {
  return ScanItem{std::move(path), size, size, false, cat};
}

bool matches(const std::string& path, std::string_view prefix, bool direct = false) {
  return folder_match(item(path, 1), prefix, std::nullopt, direct, '\\');
}

TEST(FolderMatchTest, PrefixMatchesWholeComponentsBelowTheFolder) {
  EXPECT_TRUE(matches(R"(C:\Data\x.txt)", R"(C:\Data)"));
  EXPECT_TRUE(matches(R"(C:\Data\x.txt)", R"(C:\Data\)"));
  EXPECT_TRUE(matches(R"(C:\Data\x.txt)", R"(C:\Data\\)"));
  EXPECT_TRUE(matches(R"(C:\Data\sub\x.txt)", R"(C:\Data)"));
  EXPECT_FALSE(matches(R"(C:\Data2\x.txt)", R"(C:\Data)"));
  EXPECT_FALSE(matches(R"(C:\Data)", R"(C:\Data)"));
  EXPECT_FALSE(matches(R"(C:\Data\)", R"(C:\Data)"));
  EXPECT_FALSE(matches(R"(C:\data\x.txt)", R"(C:\Data)"));
  EXPECT_FALSE(matches(R"(C:\Data\x.txt)", R"(D:\)"));
  // Only the separator is trimmed: a trailing '/' is part of the prefix text.
  EXPECT_FALSE(matches(R"(C:\Data\x.txt)", R"(C:\Data/)"));
  // An empty folder holds every path that begins with a separator.
  EXPECT_TRUE(matches(R"(\x.txt)", ""));
  EXPECT_FALSE(matches(R"(C:\x.txt)", ""));
}

TEST(FolderMatchTest, DirectKeepsOnlyFilesInTheFolderItself) {
  EXPECT_TRUE(matches(R"(C:\Data\x.txt)", R"(C:\Data)", true));
  EXPECT_FALSE(matches(R"(C:\Data\sub\x.txt)", R"(C:\Data)", true));
}

TEST(FolderMatchTest, CategoryFilterIsTheExactLabel) {
  const ScanItem photo = item(R"(C:\Data\a.jpg)", 1, Category::photos);
  EXPECT_TRUE(folder_match(photo, R"(C:\Data)", "Photos", false, '\\'));
  EXPECT_FALSE(folder_match(photo, R"(C:\Data)", "photos", false, '\\'));
  EXPECT_FALSE(folder_match(photo, R"(C:\Data)", "Music", false, '\\'));
  EXPECT_FALSE(folder_match(photo, R"(C:\Data)", "Pictures", false, '\\'));
}

TEST(FolderMatchTest, NativeSeparatorByDefault) {
  EXPECT_TRUE(folder_match(item("/home/u/a.txt", 1), "/home/u/", std::nullopt, true));
  EXPECT_TRUE(folder_match(item("/home/u/a.txt", 1), "/", std::nullopt, false));
  EXPECT_FALSE(folder_match(item("/home/u/a.txt", 1), "/", std::nullopt, true));
}

// Sizes descending, as a walk hands them over.
std::vector<ScanItem> files_in(const std::string& folder, std::size_t n, Category cat = Category::documents) {
  std::vector<ScanItem> items;
  for (std::size_t i = 0; i < n; ++i)
    items.push_back(item(folder + "\\f" + std::to_string(i) + ".txt", n - i + 10, cat));
  return items;
}

TEST(PreviewItemsTest, AtTheLimitEveryFileStaysAsItIs) {
  const auto items = files_in(R"(C:\Data)", preview_single_limit);
  EXPECT_EQ(preview_items(items, R"(C:\Data)", std::nullopt, false, '\\'), items);
}

TEST(PreviewItemsTest, OneOverTheLimitFoldsTheSmallest) {
  const auto items = files_in(R"(C:\Data)", preview_single_limit + 1);
  const auto preview = preview_items(items, R"(C:\Data)", std::nullopt, false, '\\');
  ASSERT_EQ(preview.size(), preview_single_limit + 1);
  EXPECT_TRUE(std::equal(items.begin(), items.end() - 1, preview.begin()));
  const ScanItem expected{"C:\\Data\\Other files · Documents", items.back().size, 0, true, Category::documents};
  EXPECT_EQ(preview.back(), expected);
}

TEST(PreviewItemsTest, FoldsPerFirstSubFolderAndCategory) {
  std::vector<ScanItem> items = files_in(R"(C:\top)", preview_single_limit);
  items.push_back(item(R"(C:\Users\me\a.jpg)", 7, Category::photos));
  items.push_back(item(R"(C:\Users\you\deep\b.png)", 5, Category::photos));
  items.push_back(item(R"(C:\Users\me\c.mp3)", 3, Category::music));
  items.push_back(item(R"(C:\d.jpg)", 2, Category::photos));
  items.push_back(item(R"(D:\elsewhere.jpg)", 100, Category::photos));

  auto preview = preview_items(items, R"(C:\)", std::nullopt, false, '\\');
  ASSERT_EQ(preview.size(), preview_single_limit + 3);
  std::vector<ScanItem> summaries(preview.begin() + preview_single_limit, preview.end());
  std::sort(summaries.begin(), summaries.end(), [](auto& a, auto& b) { return a.path < b.path; });
  const std::vector<ScanItem> expected{
      {"C:\\Other files · Photos", 2, 0, true, Category::photos},
      {"C:\\Users\\Other files · Music", 3, 0, true, Category::music},
      {"C:\\Users\\Other files · Photos", 12, 0, true, Category::photos},
  };
  EXPECT_EQ(summaries, expected);
}

TEST(PreviewItemsTest, SummaryPathIsBuiltFromThePrefixAsPassed) {
  std::vector<ScanItem> items = files_in(R"(D:\Data\Sub)", preview_single_limit + 1);
  const auto with_slash = preview_items(items, R"(D:\Data\)", std::nullopt, false, '\\');
  EXPECT_EQ(with_slash.back().path, "D:\\Data\\Sub\\Other files · Documents");
  const auto without = preview_items(items, R"(D:\Data)", std::nullopt, false, '\\');
  EXPECT_EQ(without.back().path, "D:\\Data\\Sub\\Other files · Documents");
}

TEST(PreviewItemsTest, DirectAndCategoryNarrowTheFoldedFilesToo) {
  std::vector<ScanItem> items = files_in(R"(C:\Data)", preview_single_limit + 2, Category::photos);
  items.push_back(item(R"(C:\Data\sub\x.jpg)", 1, Category::photos));
  items.push_back(item(R"(C:\Data\y.mp3)", 1, Category::music));
  const auto preview = preview_items(items, R"(C:\Data)", "Photos", true, '\\');
  ASSERT_EQ(preview.size(), preview_single_limit + 1);
  EXPECT_EQ(preview.back(), (ScanItem{"C:\\Data\\Other files · Photos", 11 + 12, 0, true, Category::photos}));
}

// Many sub-folders, names sharing their first and last bytes, and empty files that still fold.
TEST(PreviewItemsTest, EverySubFolderKeepsItsOwnSums) {
  std::vector<ScanItem> items = files_in(R"(C:\top)", preview_single_limit);
  std::map<std::string, uint64_t> expected;
  for (std::size_t i = 0; i < 300; ++i) {
    const std::string name = "folder-with-a-long-shared-name-" + std::to_string(i % 150) + "-end";
    const Category cat = i < 150 ? Category::photos : Category::music;
    items.push_back(item("C:\\" + name + "\\f" + std::to_string(i), i % 3, cat));
    expected["C:\\" + name + "\\Other files · " + std::string(label(cat))] += i % 3;
  }
  items.push_back(item(R"(C:\zero.bin)", 0, Category::other));
  expected["C:\\Other files · Other"] = 0;

  const auto preview = preview_items(items, R"(C:\)", std::nullopt, false, '\\');
  std::map<std::string, uint64_t> summaries;
  for (auto it = preview.begin() + preview_single_limit; it != preview.end(); ++it) {
    EXPECT_TRUE(it->summary);
    EXPECT_TRUE(summaries.emplace(it->path, it->size).second) << it->path;
  }
  EXPECT_EQ(summaries, expected);
}

TEST(PreviewItemsTest, NothingMatchingGivesAnEmptyAnswer) {
  const auto items = files_in(R"(C:\Data)", 10, Category::photos);
  EXPECT_TRUE(preview_items(items, R"(C:\Elsewhere)", std::nullopt, false, '\\').empty());
  EXPECT_TRUE(preview_items(items, R"(C:\Data)", "Pictures", false, '\\').empty());
  EXPECT_TRUE(preview_items(items, R"(C:\Data)", "photos", false, '\\').empty());
  EXPECT_TRUE(preview_items({}, R"(C:\Data)", std::nullopt, false, '\\').empty());
}

// `count` items in walk order: files of C:\Data itself, of its `sub_folders` sub-folders and of
// another drive, with many equal sizes and some zero ones.
std::vector<ScanItem> walk_ordered_list(uint64_t seed, int count, uint64_t sub_folders,
                                        const std::vector<Category>& cats) {
  std::mt19937_64 rng(seed);
  std::vector<ScanItem> items;
  for (int i = 0; i < count; ++i) {
    const auto where = rng() % 10;
    std::string path = where == 0  ? R"(D:\Else\f)"
                       : where < 3 ? R"(C:\Data\own)"
                                   : R"(C:\Data\sub)" + std::to_string(rng() % sub_folders) + R"(\deeper\f)";
    path += std::to_string(i);
    const uint64_t size = rng() % 50;
    items.push_back(item(std::move(path), size, cats[rng() % cats.size()]));
  }
  return items;
}

// The singles in order, then the summaries sorted by path: the summaries come in no defined order.
std::vector<ScanItem> in_compared_order(std::vector<ScanItem> preview) {
  const std::size_t singles = std::min(preview.size(), preview_single_limit);
  std::sort(preview.begin() + static_cast<std::ptrdiff_t>(singles), preview.end(),
            [](const ScanItem& a, const ScanItem& b) { return a.path < b.path; });
  return preview;
}

// A list read in parts gives what one pass gives, wherever the parts end: before, at or after the
// last single, and in parts whose every match turns out to be a single.
TEST(PreviewItemsTest, PartsGiveWhatOnePassGives) {
  const auto items = walk_ordered_list(5, 12000, 30, {Category::photos, Category::music, Category::other});
  for (const std::size_t part_items : {std::size_t{1}, std::size_t{7}, std::size_t{1000}, preview_single_limit,
                                       std::size_t{5000}, std::size_t{11999}}) {
    for (const bool direct : {false, true}) {
      const auto one_pass = in_compared_order(preview_items(items, R"(C:\Data)", std::nullopt, direct, '\\', SIZE_MAX));
      EXPECT_EQ(in_compared_order(preview_items(items, R"(C:\Data)", std::nullopt, direct, '\\', part_items)), one_pass)
          << part_items << (direct ? " direct" : "");
    }
  }
}

// A sub-folder whose files are all singles, though they lie in a later part, gets no summary.
TEST(PreviewItemsTest, ASubFolderOfSinglesOnlyHasNoSummaryInAnyPart) {
  std::vector<ScanItem> items = files_in(R"(C:\Data\own)", preview_single_limit - 5);
  for (int i = 0; i < 5; ++i) items.push_back(item(R"(C:\Data\early\f)" + std::to_string(i), 3, Category::photos));
  for (int i = 0; i < 4; ++i) items.push_back(item(R"(C:\Data\late\f)" + std::to_string(i), 2, Category::music));
  for (const std::size_t part_items : {std::size_t{100}, SIZE_MAX}) {
    const auto preview = preview_items(items, R"(C:\Data)", std::nullopt, false, '\\', part_items);
    ASSERT_EQ(preview.size(), preview_single_limit + 1) << part_items;
    EXPECT_TRUE(std::equal(items.begin(), items.begin() + preview_single_limit, preview.begin()));
    EXPECT_EQ(preview.back(), (ScanItem{"C:\\Data\\late\\Other files · Music", 8, 0, true, Category::music}));
  }
}

// Sums folded an item at a time as the list is made give what a pass over the finished list
// gives: below the limit, at it and over it, with and without a trailing separator on the folder.
TEST(FolderFoldTest, GivesWhatAPassOverTheSortedListGives) {
  for (const int count : {0, 10, static_cast<int>(preview_single_limit), 12000}) {
    for (const char* folder : {R"(C:\Data)", R"(C:\Data\)"}) {
      auto items = walk_ordered_list(9, count, 30, {Category::photos, Category::music, Category::other});
      FolderFold fold(folder, '\\');
      for (const ScanItem& i : items) fold.add(i);
      sort_scan_items(items);
      EXPECT_EQ(in_compared_order(fold.preview(items)),
                in_compared_order(preview_items(items, folder, std::nullopt, false, '\\')))
          << count << " " << folder;
    }
  }
}

// Items in runs per sub-folder, as a walk lists them, over more sub-folders than the sums first
// have room for, in name order so that a name comes just before those it begins, and each
// sub-folder met again later.
TEST(FolderFoldTest, RunsOfSubFoldersMetAgainGiveWhatAPassGives) {
  std::vector<std::string> names;
  for (int s = 0; s < 100; ++s) names.push_back("sub" + std::to_string(s));
  std::sort(names.begin(), names.end());
  std::vector<ScanItem> items;
  for (int round = 0; round < 5; ++round)
    for (std::size_t s = 0; s < names.size(); ++s)
      for (std::size_t k = 0; k < 5 + (s + round) % 12; ++k)
        items.push_back(
            item(R"(C:\Data\)" + names[s] + (k % 2 ? R"(\f)" : R"(\deeper\f)") + std::to_string(round * 100 + k),
                 1 + s + k, k % 3 ? Category::photos : Category::music));
  items.push_back(item(R"(C:\Data\own)", 5));
  ASSERT_GT(items.size(), preview_single_limit + 1000);
  FolderFold fold(R"(C:\Data)", '\\');
  for (const ScanItem& i : items) fold.add(i);
  sort_scan_items(items);
  EXPECT_EQ(in_compared_order(fold.preview(items)),
            in_compared_order(preview_items(items, R"(C:\Data)", std::nullopt, false, '\\')));
}

// The scan's walk folds its root's preview as it goes, and keeps no fold once device-backup
// folders were relabelled, which changes the categories it summed.
TEST(FolderFoldTest, TheFoldedWalkGivesTheRootsPreviewUntilBackupsAreRelabelled) {
  testing::TempTree t;
  const std::size_t files = preview_single_limit + 300;
  for (std::size_t i = 0; i < files; ++i)
    t.sized_file("a" + std::to_string(i % 4) + "/f" + std::to_string(i) + (i % 3 ? ".jpg" : ".txt"), 1 + i % 13);
  t.sized_file("top.mp3", 2);
  const auto preview_of = [](const FoldedWalk& walked) {
    return in_compared_order(preview_items(walked.outcome.items, walked.outcome.root, std::nullopt, false));
  };
  auto walked = walk_storage_folded(t.root(), no_progress());
  ASSERT_TRUE(walked) << walked.error().text;
  ASSERT_TRUE(walked->root_fold);
  EXPECT_GT(walked->outcome.items.size(), preview_single_limit);
  EXPECT_EQ(in_compared_order(walked->root_fold->preview(walked->outcome.items)), preview_of(*walked));

  for (const char* marker : {"a1/Info.plist", "a1/Manifest.plist", "a1/Manifest.db"}) t.sized_file(marker, 3);
  walked = walk_storage_folded(t.root(), no_progress());
  ASSERT_TRUE(walked) << walked.error().text;
  EXPECT_FALSE(walked->root_fold);
  EXPECT_TRUE(std::any_of(walked->outcome.items.begin(), walked->outcome.items.end(),
                          [](const ScanItem& i) { return i.cat == Category::ios_backups; }));
}

}  // namespace
}  // namespace sorvane::scan
