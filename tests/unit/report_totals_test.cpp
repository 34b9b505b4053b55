// Folder totals of the storage report: what a folder's text is, and sums that never wrap.
#include <gtest/gtest.h>

#include <limits>

#include "base/json.h"
#include "scanning/storage_report.h"

namespace sorvane::scan {
namespace {

TEST(FolderTotals, DirectFilesOnlyCutAtTheLastSeparatorAndSaturating) {
  constexpr uint64_t max = std::numeric_limits<uint64_t>::max();
  const std::vector<ScanItem> items{
      {R"(C:\a.txt)", 4, 4, false, Category::documents},
      {R"(C:\Data\x.jpg)", max - 1, 0, false, Category::photos},
      {R"(C:\Data\sub\y.jpg)", 7, 0, false, Category::photos},
      {R"(C:\Data\z.jpg)", 9, 0, false, Category::photos},
      {R"(C:\Data\w.txt)", 1, 0, false, Category::documents},
      {"C:loose", 2, 0, false, Category::other},  // a drive-relative root: no separator at all
  };
  const FolderTotals totals = folder_totals(items, '\\');
  ASSERT_EQ(totals.size(), 4u);
  const auto bytes = [&](std::string_view folder, Category c) {
    const auto& sums = totals.at(folder);
    EXPECT_TRUE(sums.present & (1u << static_cast<int>(c)));
    return sums.bytes[static_cast<std::size_t>(c)];
  };
  EXPECT_EQ(bytes("C:", Category::documents), 4u);
  EXPECT_EQ(bytes(R"(C:\Data)", Category::photos), max);
  EXPECT_EQ(bytes(R"(C:\Data)", Category::documents), 1u);
  EXPECT_EQ(totals.at(R"(C:\Data)").present,
            (1u << static_cast<int>(Category::photos)) | (1u << static_cast<int>(Category::documents)));
  EXPECT_EQ(bytes(R"(C:\Data\sub)", Category::photos), 7u);
  EXPECT_EQ(bytes("", Category::other), 2u);
  EXPECT_EQ(folder_line_text(R"(C:\Data)", Category::photos, 5), R"(["C:\\Data","Photos",5])");
}

// Folder lines are written without building a JSON value; they read exactly as the JSON
// writer writes the same array, escapes and replaced bytes of text that is not UTF-8 included.
TEST(FolderLines, ReadAsTheJsonWriterWritesThem) {
  const std::string_view folders[] = {
      "/home/user/Photos",
      R"(C:\Data\say "hi")",
      "tab\there\nline\rret\bback\fform\x01\x1f\x7f end",
      "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x93\xb7",
      "bad \xff byte",
      "cut \xe6\x97",
      "",
  };
  for (const std::string_view folder : folders) {
    for (const auto& [cat, bytes] : {std::pair{Category::photos, uint64_t{0}}, {Category::ios_backups, uint64_t(-1)}}) {
      const MapJson line{folder, label(cat), bytes};
      EXPECT_EQ(folder_line_text(folder, cat, bytes), line.dump(-1, ' ', false, MapJson::error_handler_t::replace))
          << folder;
    }
  }
}

}  // namespace
}  // namespace sorvane::scan
