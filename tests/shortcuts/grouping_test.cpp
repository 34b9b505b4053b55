// The grouping of one category's items into shortcut rows, on Windows-form paths as the rules are
// written, so the examples read as they stand.
#include "shortcuts/grouping.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sorvane::shortcuts {
namespace {

using scan::Category;
using scan::ScanItem;

// One size fills both length fields, so these tests cannot tell which of the two a sum is built
// from.
ScanItem item(std::string path, uint64_t size, Category cat) {
  return ScanItem{std::move(path), size, size, false, cat};
}

// Rows are printed in the order given, one line each, so comparing the text checks the sorting
// along with the paths, sums and counts.
std::string rows_text(const std::vector<SourceGroup>& rows) {
  std::string out;
  for (const auto& r : rows)
    out += r.path + " | " + r.kind + " | " + std::to_string(r.bytes) + " | " + std::to_string(r.count) + " | " +
           (r.direct ? "direct" : "tree") + "\n";
  return out;
}

// The fixed backslash separator makes the results independent of the platform. Only the rows are
// kept here; tests that need the backup folders call group_source_items themselves.
std::string grouped(const std::vector<ScanItem>& items, std::string_view category, std::string_view root) {
  return rows_text(group_source_items(items, category, root, '\\').rows);
}

constexpr auto docs = Category::documents;
constexpr auto ios = Category::ios_backups;
const std::string mobile = "C:\\Users\\ana\\AppData\\Roaming\\Apple Computer\\MobileSync\\Backup";

// Plain files count for the folder that holds them and not for its parents: C:\Work has 30 + 12 =
// 42 bytes, and Deep keeps its own 42. The path without a separator has no folder and gives no
// row, and the music file is filtered out by category.
TEST(SourceGrouping, PlainFoldersAndTheDriveRoot) {
  const std::vector<ScanItem> items = {
      item("C:\\report.pdf", 10, docs),    item("C:\\Work\\a.docx", 30, docs),
      item("C:\\Work\\b.docx", 12, docs),  item("C:\\Work\\Deep\\c.docx", 42, docs),
      item("no-separator.docx", 99, docs), item("C:\\Work\\song.mp3", 1000, Category::music),
  };
  EXPECT_EQ(grouped(items, "Documents", "C:\\"),
            "C:\\Work | Folder | 42 | 2 | direct\n"
            "C:\\Work\\Deep | Folder | 42 | 1 | direct\n"
            "C:\\ | Folder | 10 | 1 | direct\n");
  // The category label must match in letter case too. An unknown label gives no rows rather than
  // an error.
  EXPECT_EQ(grouped(items, "documents", "C:\\"), "");
  EXPECT_EQ(grouped(items, "Nothing", "C:\\"), "");
}

TEST(SourceGrouping, KnownGroupsAndAGroupAboveTheRoot) {
  const std::string caches = "C:\\Users\\ana\\Library\\Caches\\app";
  const std::vector<ScanItem> items = {
      item("D:\\SteamLibrary\\steamapps\\common\\Game\\a.pak", 500, Category::games),
      item("D:\\SteamLibrary\\steamapps\\common\\Game\\bin\\b.exe", 20, Category::games),
      item(caches + "\\sub\\x.bin", 7, Category::caches),
  };
  // A file in the game's bin folder counts for the game, so the sum is 500 + 20 and the row is a
  // tree.
  EXPECT_EQ(grouped(items, "Games", "D:\\"),
            "D:\\SteamLibrary\\steamapps\\common\\Game | Steam games | 520 | 2 | tree\n");
  // The group folder would be the app folder, which lies above the scanned root. The row stops at
  // the root, so it does not claim a folder that was only partly scanned.
  EXPECT_EQ(grouped(items, "Caches", caches + "\\sub"), caches + "\\sub | App caches | 7 | 1 | tree\n");
}

TEST(SourceGrouping, EqualSizesComeInByteOrderOfTheirPaths) {
  const std::vector<ScanItem> items = {
      item("C:\\b\\1", 5, docs), item("C:\\a\\b\\1", 5, docs), item("C:\\a\\1", 5, docs),
      item("C:\\B\\1", 5, docs), item("C:\\z\\1", 6, docs),
  };
  // Size decides first, so z with 6 bytes leads. Among equals the bytes of the path decide: "B"
  // (0x42) sorts before "a" (0x61), and a folder before its own subfolder.
  EXPECT_EQ(grouped(items, "Documents", "C:\\"),
            "C:\\z | Folder | 6 | 1 | direct\n"
            "C:\\B | Folder | 5 | 1 | direct\n"
            "C:\\a | Folder | 5 | 1 | direct\n"
            "C:\\a\\b | Folder | 5 | 1 | direct\n"
            "C:\\b | Folder | 5 | 1 | direct\n");
}

// All files below a device folder, at whatever depth, go into its row: 100 + 1000 + 10 + 1 = 1111
// for dev1. A file lying directly in the store belongs to no device and makes a direct row for the
// store.
TEST(SourceGrouping, EachDeviceBackupIsOneRow) {
  const std::vector<ScanItem> items = {
      item(mobile + "\\dev1\\Info.plist", 100, ios),
      item(mobile + "\\dev1\\Manifest.db", 1000, ios),
      item(mobile + "\\dev1\\0a\\0abc", 10, ios),
      item(mobile + "\\dev1\\0a\\deeper\\x", 1, ios),
      item(mobile + "\\dev2\\Manifest.plist", 50, ios),
      item(mobile + "\\dev2\\ff\\data", 50, ios),
      item(mobile + "\\loose.bin", 3, ios),
  };
  const Grouping g = group_source_items(items, "iOS backups", "C:\\", '\\');
  EXPECT_EQ(rows_text(g.rows), mobile + "\\dev1 | Apple device backups | 1111 | 4 | tree\n" + mobile +
                                   "\\dev2 | Apple device backups | 100 | 2 | tree\n" + mobile +
                                   " | Apple device backups | 3 | 1 | direct\n");
  // The store's own row has no entry here, because its loose file does not make it a backup
  // folder.
  ASSERT_EQ(g.backup_folders.size(), 2u);
  const BackupFiles& dev1 = g.backup_folders.at(mobile + "\\dev1");
  ASSERT_TRUE(dev1.info);
  EXPECT_EQ(dev1.info->path, mobile + "\\dev1\\Info.plist");
  EXPECT_EQ(dev1.info->logical, 100u);
  // Manifest.db marks no property list: only Manifest.plist fills this field, as dev2 shows below.
  EXPECT_FALSE(dev1.manifest);
  EXPECT_FALSE(dev1.status);
  EXPECT_TRUE(g.backup_folders.at(mobile + "\\dev2").manifest);
}

TEST(SourceGrouping, BackupsOutsideKnownPlacesAndFoldersThatAreNoBackups) {
  const std::vector<ScanItem> items = {
      item("D:\\Stuff\\phone\\Info.plist", 10, ios),
      item("D:\\Stuff\\phone\\Manifest.plist", 10, ios),
      item("D:\\Stuff\\phone\\Manifest.db", 10, ios),
      item("D:\\Stuff\\phone\\sub\\deep\\file", 10, ios),
      // Status.plist alone makes no backup folder, and letter case counts in the marker names.
      item("D:\\Stuff\\phone\\sub\\Status.plist", 10, ios),
      item("D:\\Other\\info.plist", 5, ios),
      item("D:\\Other\\MANIFEST.PLIST", 5, ios),
      item("D:\\Only\\Status.plist", 1, ios),
  };
  const Grouping g = group_source_items(items, "iOS backups", "D:\\", '\\');
  // The Status.plist in sub does not split the phone folder, so its five files of 10 bytes stay
  // together. The other three files have no backup folder to belong to and fall to the root: 5 + 5
  // + 1 = 11.
  EXPECT_EQ(rows_text(g.rows),
            "D:\\Stuff\\phone | Custom location backups | 50 | 5 | tree\n"
            "D:\\ | Custom location backups | 11 | 3 | tree\n");
  EXPECT_EQ(g.backup_folders.size(), 1u);
  EXPECT_TRUE(g.backup_folders.contains("D:\\Stuff\\phone"));
}

// A folder that contains backups is not a backup itself. Files outside dev1 are therefore counted
// by the folder that holds them, which makes logs a row of its own instead of part of a tree row
// for the store.
TEST(SourceGrouping, AContainerOfBackupsCountsItsLooseFilesByFolder) {
  const std::string store = "C:\\Data\\Vantrix\\Backups\\Store";
  const std::vector<ScanItem> items = {
      item(store + "\\dev1\\Info.plist", 10, ios),
      item(store + "\\dev1\\Manifest.db", 20, ios),
      item(store + "\\index.db", 4, ios),
      item(store + "\\logs\\today.log", 2, ios),
  };
  EXPECT_EQ(grouped(items, "iOS backups", "C:\\"), store + "\\dev1 | Vantrix backups | 30 | 2 | tree\n" + store +
                                                       " | Vantrix backups | 4 | 1 | direct\n" + store +
                                                       "\\logs | Vantrix backups | 2 | 1 | direct\n");
}

// Here the group folder is kept whole: the nested blob and the Info.plist make one row of 10 + 90
// bytes, and the group folder itself is listed as the backup folder whose property lists are to be
// read.
TEST(SourceGrouping, SnapshotStorageKeepsItsGroupFolder) {
  const std::string versions = "C:\\Backup\\Ostrel.Versions\\Versions";
  const std::vector<ScanItem> items = {
      item(versions + "\\Info.plist", 10, ios),
      item(versions + "\\snap\\1\\blob", 90, ios),
  };
  const Grouping g = group_source_items(items, "iOS backups", "C:\\", '\\');
  EXPECT_EQ(rows_text(g.rows), versions + " | Ostrel snapshot storage | 100 | 2 | tree\n");
  EXPECT_TRUE(g.backup_folders.contains(versions));
}

}  // namespace
}  // namespace sorvane::shortcuts
