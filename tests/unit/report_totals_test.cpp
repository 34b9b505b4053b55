// Folder totals of the storage report: what a folder's text is, and sums that never wrap.
#include <gtest/gtest.h>

#include <limits>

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

}  // namespace
}  // namespace sorvane::scan
