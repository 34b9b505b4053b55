/*
 * Checks how scan items are gathered into insight groups, each a label with a folder taken from
 * the item's path. For one item, insight_group applies the rules of its category, and
 * insight_for_item answers in fewer cases. For a whole list, collect_insights adds up bytes and
 * files per label and folder, keeps the folders under the scanned root and puts the largest first.
 * The last tests cover the sorting by itself and the JSON text written for a group. Most paths are
 * Windows paths with the separator passed in, so they do not depend on the platform running the
 * test.
 */
#include "insights/insights.h"

#include <gtest/gtest.h>

#include <string>

namespace sorvane::insights {
namespace {

using scan::Category;
using scan::ScanItem;

// Fills both numeric fields with the same size, so the expected sums hold whichever of the two is
// added up.
ScanItem item(std::string path, Category cat, uint64_t size = 1) {
  return ScanItem{std::move(path), size, size, false, cat};
}

// The label and the folder are either both set or both null. The loop reads the folder only after
// it has found a label.
struct GroupCase {
  const char* path;
  Category cat;
  const char* label;  // nullptr: no group
  const char* folder;
};

// The category picks the rules, so the same folder can give a group for one category and none for
// another: node_modules counts for developer items but not for archives. Matching ignores case,
// while the returned folder keeps the path's own spelling, as with Target\Debug. Some rules take
// one more component after the matched text: common\Foo\bin\a.pak gives Foo. When only the file
// name follows, the folder stops at the container, so common\readme.txt gives common.
TEST(InsightGroupTest, RulesOfEachCategoryWithWindowsPaths) {
  const GroupCase cases[] = {
      {R"(C:\Games\steamapps\common\Foo\bin\a.pak)", Category::games, "Steam games",
       R"(C:\Games\steamapps\common\Foo)"},
      {R"(C:\Games\steamapps\common\readme.txt)", Category::games, "Steam games", R"(C:\Games\steamapps\common)"},
      {R"(C:\Games\steamapps\downloading\x.bin)", Category::games, nullptr, nullptr},
      {R"(C:\Program Files\Epic Games\Fort\Bin\a.pak)", Category::games, "Epic games",
       R"(C:\Program Files\Epic Games\Fort)"},
      {R"(C:\u\Library\Caches\App\Sub\a.bin)", Category::caches, "App caches", R"(C:\u\Library\Caches\App)"},
      {R"(C:\u\AppData\Local\Cache\a.bin)", Category::caches, nullptr, nullptr},
      {R"(D:\proj\target\debug\deps\x.rlib)", Category::developer, "Rust debug builds", R"(D:\proj\target\debug)"},
      {R"(D:\Proj\Target\Debug\x.exe)", Category::developer, "Rust debug builds", R"(D:\Proj\Target\Debug)"},
      {R"(D:\proj\target\release\x.exe)", Category::developer, "Rust release builds", R"(D:\proj\target\release)"},
      {R"(D:\web\node_modules\react\index.js)", Category::developer, "Project dependencies", R"(D:\web\node_modules)"},
      // The first place a rule matches decides its folder.
      {R"(D:\web\node_modules\a\node_modules\b.js)", Category::developer, "Project dependencies",
       R"(D:\web\node_modules)"},
      // A rule's text cut off by the end of the path is no match.
      {R"(D:\web\node_modules)", Category::developer, nullptr, nullptr},
      // A '/' in a Windows path reads as a separator too.
      {R"(D:\web/node_modules\react/index.js)", Category::developer, "Project dependencies", R"(D:\web/node_modules)"},
      {R"(D:\proj/target/debug/x.exe)", Category::developer, "Rust debug builds", R"(D:\proj/target/debug)"},
      {R"(C:\u\Xcode\DerivedData\App-abc\Build\x.o)", Category::developer, "Xcode build data",
       R"(C:\u\Xcode\DerivedData\App-abc)"},
      {R"(C:\u\Developer\CoreSimulator\Devices\x.img)", Category::developer, "Apple simulators",
       R"(C:\u\Developer\CoreSimulator)"},
      {R"(C:\u\.cargo\registry\a.crate)", Category::developer, nullptr, nullptr},
      {R"(C:\u\.gradle\caches\a.jar)", Category::developer, nullptr, nullptr},
      {R"(D:\VMs\Win.pvm\disk.hdd)", Category::disk_images, "Parallels machines", R"(D:\VMs\Win.pvm)"},
      // A rule found anywhere in the path comes before a later rule found earlier in it.
      {R"(C:\u\VM_Bundles\Win.pvm\disk.hdd)", Category::disk_images, "Parallels machines",
       R"(C:\u\VM_Bundles\Win.pvm)"},
      {R"(C:\u\VM_Bundles\Ubuntu\disk.img)", Category::disk_images, "Virtual machines", R"(C:\u\VM_Bundles\Ubuntu)"},
      {R"(C:\u\Containers\com.docker.docker\Data\Docker.raw)", Category::disk_images, "Docker storage",
       R"(C:\u\Containers\com.docker.docker)"},
      {R"(C:\VMs\disk.raw)", Category::disk_images, nullptr, nullptr},
      {R"(C:\u\Ostrel.Versions\Versions\x\Manifest.db)", Category::ios_backups, "Ostrel snapshot storage",
       R"(C:\u\Ostrel.Versions\Versions)"},
      {R"(C:\u\Ostrel\Backups\Phone\a)", Category::ios_backups, "Ostrel backups", R"(C:\u\Ostrel\Backups\Phone)"},
      {R"(C:\u\Ostrel.Backups\Phone\a)", Category::ios_backups, "Ostrel backups", R"(C:\u\Ostrel.Backups\Phone)"},
      {R"(C:\u\Application Support\Vantrix\Backups\P1\a)", Category::ios_backups, "Vantrix backups",
       R"(C:\u\Application Support\Vantrix\Backups\P1)"},
      {R"(C:\u\com.keldrith.vantrix.unified.backupsetup\Backups\P\a)", Category::ios_backups, "Vantrix setup backups",
       R"(C:\u\com.keldrith.vantrix.unified.backupsetup\Backups\P)"},
      {R"(C:\u\MobileSync\Backup\abc123\Info.plist)", Category::ios_backups, "Apple device backups",
       R"(C:\u\MobileSync\Backup\abc123)"},
      // Relabelled by the walk's backup marking, but in no known folder.
      {R"(C:\Phone\abc\Info.plist)", Category::ios_backups, nullptr, nullptr},
      {R"(C:\Clips\2024\a.mp4)", Category::movies_video, "Video folders", R"(C:\Clips\2024)"},
      {R"(a.mp4)", Category::movies_video, nullptr, nullptr},
      {R"(C:\u\Library\Caches\App\a.jpg)", Category::photos, nullptr, nullptr},
      {R"(C:\Games\steamapps\common\Foo\a.mp3)", Category::music, nullptr, nullptr},
      {R"(C:\u\node_modules\a.zip)", Category::archives_installers, nullptr, nullptr},
      {R"(C:\u\Caches\App\a.pdf)", Category::documents, nullptr, nullptr},
      {R"(C:\u\Caches\App\a.bin)", Category::other, nullptr, nullptr},
  };
  for (const GroupCase& c : cases) {
    // The item needs a name of its own because the folder in the result is a view into its path
    // and must not outlive it.
    const ScanItem it = item(c.path, c.cat);
    const auto group = insight_group(it, '\\');
    // A case without a label ends here, since the checks below would dereference an empty result.
    if (!c.label) {
      EXPECT_FALSE(group) << c.path;
      continue;
    }
    ASSERT_TRUE(group) << c.path;
    EXPECT_EQ(group->first, c.label) << c.path;
    EXPECT_EQ(group->second, c.folder) << c.path;
  }
}

TEST(InsightGroupTest, FolderIsAViewOfTheItemsOwnPath) {
  const ScanItem it = item(R"(D:\Proj\Target\Debug\x.exe)", Category::developer);
  const auto group = insight_group(it, '\\');
  ASSERT_TRUE(group);
  // Equal data pointers show that the folder is the beginning of the item's path and not a copy.
  // Whoever keeps the group must therefore keep the item too.
  EXPECT_EQ(group->second.data(), it.path.data());
}

TEST(InsightGroupTest, FirstRuleInTableOrderDecides) {
  // Both "/target/debug/" and "/node_modules/" occur; the debug-build rule comes first.
  const ScanItem it = item(R"(D:\w\node_modules\x\target\debug\a.o)", Category::developer);
  // The folder node_modules comes earlier in the path, but the order of the rules counts and not
  // the position of the match. The folder therefore runs up to target\debug.
  const auto group = insight_group(it, '\\');
  ASSERT_TRUE(group);
  EXPECT_EQ(group->first, "Rust debug builds");
  EXPECT_EQ(group->second, R"(D:\w\node_modules\x\target\debug)");
}

// Runs with both separators, so neither the matching nor the cutting of the folder may assume one
// of them.
TEST(InsightGroupTest, DeepPathsMatchLikeShallowOnes) {
  // Long paths: the match before a hundred components and after them.
  for (const char separator : {'/', '\\'}) {
    std::string deep;
    // Adds a separator and "d" a hundred times, giving 200 characters of path that match no rule.
    for (int i = 0; i < 100; ++i) deep += std::string(1, separator) + "d";
    const std::string sep(1, separator);
    // Here the match lies behind the hundred components, and the folder must include them all.
    const ScanItem after = item(deep + sep + "node_modules" + sep + "a.js", Category::developer);
    const auto late = insight_group(after, separator);
    ASSERT_TRUE(late) << separator;
    EXPECT_EQ(late->second, deep + sep + "node_modules");
    // Here the match comes first and the hundred components follow it, so the folder must stop
    // after release and leave them out.
    const ScanItem before = item(sep + "w" + sep + "target" + sep + "release" + deep + sep + "x", Category::developer);
    const auto early = insight_group(before, separator);
    ASSERT_TRUE(early) << separator;
    EXPECT_EQ(early->first, "Rust release builds");
    EXPECT_EQ(early->second, sep + "w" + sep + "target" + sep + "release");
  }
}

TEST(InsightGroupTest, NativePathsWithTheDefaultSeparator) {
  const ScanItem game = item("/home/u/.steam/steamapps/common/Portal/a.vpk", Category::games);
  // With no separator argument the default applies, which has to suit these slash paths.
  const auto group = insight_group(game);
  ASSERT_TRUE(group);
  EXPECT_EQ(group->second, "/home/u/.steam/steamapps/common/Portal");
  const ScanItem video = item("/home/u/Clips/a.mkv", Category::movies_video);
  // The video rule takes the folder that directly holds the file, with no particular folder name
  // needed.
  const auto clip = insight_group(video);
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->second, "/home/u/Clips");
}

// A group is answered only when its folder belongs to one application or build. Items lying
// directly in a shared container such as common, Caches or DerivedData get no answer, although
// insight_group does give them a folder. Disk images, videos and device backups are left out even
// where insight_group finds a group: Win.pvm has one there but is not answered here. In the
// lower-case caches case, the folder is not recognised as the container, so the item is answered.
TEST(InsightForItemTest, OnlyOneApplicationsFolderOfGamesCachesAndDeveloper) {
  const struct {
    const char* path;
    Category cat;
    bool answered;
  } cases[] = {
      {R"(C:\Games\steamapps\common\Foo\bin\a.pak)", Category::games, true},
      {R"(C:\Games\steamapps\common\readme.txt)", Category::games, false},
      {R"(C:\u\Library\Caches\a.db)", Category::caches, false},
      {R"(C:\u\Library\Caches\App\a.db)", Category::caches, true},
      {R"(C:\u\Xcode\DerivedData\info.plist)", Category::developer, false},
      {R"(C:\u\Xcode\DerivedData\App-abc\x.o)", Category::developer, true},
      {R"(D:\proj\target\debug\x.exe)", Category::developer, true},
      // The container test is case-sensitive on the path's own text.
      {R"(C:\u\Library\caches\a.db)", Category::caches, true},
      {R"(D:\VMs\Win.pvm\disk.hdd)", Category::disk_images, false},
      {R"(C:\Clips\2024\a.mp4)", Category::movies_video, false},
      {R"(C:\u\MobileSync\Backup\abc\Info.plist)", Category::ios_backups, false},
  };
  for (const auto& c : cases) {
    const ScanItem it = item(c.path, c.cat);
    EXPECT_EQ(insight_for_item(it, '\\').has_value(), c.answered) << c.path;
  }
}

// Foo gets 100 + 50 = 150 bytes from two files, one of them in its bin folder, and Clips gets 70 +
// 30 = 100. The photo and the file below AppData\Cache are the largest items, but they belong to
// no group and must not appear.
TEST(CollectInsightsTest, SumsPerLabelAndFolderLargestFirst) {
  const std::vector<ScanItem> items{
      item(R"(C:\Games\steamapps\common\Foo\a.pak)", Category::games, 100),
      item(R"(C:\Clips\a.mp4)", Category::movies_video, 70),
      item(R"(C:\Games\steamapps\common\Foo\bin\b.pak)", Category::games, 50),
      item(R"(C:\Games\steamapps\common\Bar\c.pak)", Category::games, 40),
      item(R"(C:\Clips\b.mov)", Category::movies_video, 30),
      item(R"(C:\Photos\x.jpg)", Category::photos, 1000),
      item(R"(C:\u\AppData\Cache\x.bin)", Category::caches, 900),
  };
  const std::vector<InsightGroup> expected{
      {"Steam games", R"(C:\Games\steamapps\common\Foo)", 150, 2},
      {"Video folders", R"(C:\Clips)", 100, 2},
      {"Steam games", R"(C:\Games\steamapps\common\Bar)", 40, 1},
  };
  // The vectors are compared in order, so this checks the sorting by bytes as well as the sums.
  EXPECT_EQ(collect_insights(items, R"(C:\)", '\\'), expected);
}

// A list long enough to be read in parts: a group's items lie in several parts (and one group
// only in the last), and the joined sums are those of the whole list.
TEST(CollectInsightsTest, GroupsSpreadOverThePartsOfALongList) {
  std::vector<ScanItem> items;
  // Every third item is a video: 10,000 files of 2 bytes make 20,000 bytes. The other 20,000 are
  // game files of 1 byte, also 20,000 bytes. The two groups alternate along the list, so any way
  // of cutting it into long parts splits both.
  for (int i = 0; i < 30000; ++i) {
    items.push_back(i % 3 == 0 ? item(R"(C:\Clips\a)" + std::to_string(i) + ".mp4", Category::movies_video, 2)
                               : item(R"(C:\Games\steamapps\common\Foo\f)" + std::to_string(i), Category::games, 1));
  }
  // The only item of its group stands at the very end, so a lost last part would show as a missing
  // group.
  items.push_back(item(R"(C:\Games\steamapps\common\Bar\last.pak)", Category::games, 7));
  const std::vector<InsightGroup> expected{
      {"Video folders", R"(C:\Clips)", 20000, 10000},
      {"Steam games", R"(C:\Games\steamapps\common\Foo)", 20000, 20000},
      {"Steam games", R"(C:\Games\steamapps\common\Bar)", 7, 1},
  };
  auto got = collect_insights(items, R"(C:\)", '\\');
  // The first two have equal bytes, which leaves their order open.
  ASSERT_EQ(got.size(), 3u);
  // Puts the video group first if the tie came out the other way, so the comparison below does not
  // depend on an order that is not promised.
  if (got[0].kind != "Video folders") std::swap(got[0], got[1]);
  EXPECT_EQ(got, expected);
}

// Both items lie in the same folder, but their categories lead to different labels. Grouping by
// folder alone would merge them into 12 bytes under one label.
TEST(CollectInsightsTest, EqualFoldersUnderDifferentLabelsStaySeparate) {
  const std::vector<ScanItem> items{
      item(R"(C:\x\Caches\App\a.mp4)", Category::movies_video, 5),
      item(R"(C:\x\Caches\App\b.bin)", Category::caches, 7),
  };
  const std::vector<InsightGroup> expected{
      {"App caches", R"(C:\x\Caches\App)", 7, 1},
      {"Video folders", R"(C:\x\Caches\App)", 5, 1},
  };
  EXPECT_EQ(collect_insights(items, R"(C:\x)", '\\'), expected);
}

// The group's folder is what must lie under the root, not the item. The cache item's folder is
// App, one level above the root Sub, so it is dropped although the file itself is inside Sub. The
// video's folder is Sub itself, and a folder equal to the root is kept.
TEST(CollectInsightsTest, KeepsOnlyFoldersUnderTheRootByWholeComponents) {
  const std::vector<ScanItem> items{
      item(R"(C:\Users\user\AppData\Local\Caches\App\Sub\a.bin)", Category::caches, 10),
      item(R"(C:\Users\user\AppData\Local\Caches\App\Sub\b.mp4)", Category::movies_video, 20),
  };
  const std::vector<InsightGroup> expected{
      {"Video folders", R"(C:\Users\user\AppData\Local\Caches\App\Sub)", 20, 1},
  };
  EXPECT_EQ(collect_insights(items, R"(C:\Users\user\AppData\Local\Caches\App\Sub)", '\\'), expected);
  // A separator at the end of the root makes no difference.
  EXPECT_EQ(collect_insights(items, R"(C:\Users\user\AppData\Local\Caches\App\Sub\)", '\\'), expected);
  // With the root one level higher, both App and App\Sub are at or below it, so both groups stay.
  EXPECT_EQ(collect_insights(items, R"(C:\Users\user\AppData\Local\Caches\App)", '\\').size(), 2u);
  // Ap is a prefix of App as text but not as a whole component, so nothing lies under it.
  EXPECT_TRUE(collect_insights(items, R"(C:\Users\user\AppData\Local\Caches\Ap)", '\\').empty());
  EXPECT_TRUE(collect_insights(items, R"(D:\)", '\\').empty());
  EXPECT_EQ(collect_insights(items, R"(C:\)", '\\').size(), 2u);
}

TEST(CollectInsightsTest, NativeRootOfTheWholeFileSystem) {
  const std::vector<ScanItem> items{item("/home/u/Clips/a.mkv", Category::movies_video, 3)};
  const std::vector<InsightGroup> expected{{"Video folders", "/home/u/Clips", 3, 1}};
  // This root is nothing but a separator, so a check that always adds another one after the root
  // would find no folder.
  EXPECT_EQ(collect_insights(items, "/"), expected);
  EXPECT_EQ(collect_insights(items, "/home/u/Clips"), expected);
  // The root is the file itself here. The group's folder is its parent, which lies above the root,
  // so nothing is left.
  EXPECT_TRUE(collect_insights(items, "/home/u/Clips/a.mkv").empty());
}

// Groups a and c both have 5 bytes. The test asks only that bytes do not increase from one entry
// to the next, which leaves the order of those two open.
TEST(SortInsightGroupsTest, BytesNeverIncreaseAlongTheList) {
  std::vector<InsightGroup> groups{
      {"a", "1", 5, 1}, {"b", "2", 9, 1}, {"c", "3", 5, 1}, {"d", "4", 0, 1}, {"e", "5", 12, 1}};
  sort_insight_groups(groups);
  ASSERT_EQ(groups.size(), 5u);
  // Starts at 1 because each entry is compared with the one before it.
  for (std::size_t i = 1; i < groups.size(); ++i) EXPECT_GE(groups[i - 1].bytes, groups[i].bytes);
  EXPECT_EQ(groups.front().kind, "e");
  EXPECT_EQ(groups.back().kind, "d");
}

TEST(InsightGroupJsonTest, MembersInDeclaredOrder) {
  std::string out;
  // The text is appended to what the string already holds, so it starts out empty here. Each
  // backslash of the path comes out doubled, as JSON requires.
  append_json_text(out, InsightGroup{"Steam games", R"(C:\S\Foo)", 150, 2});
  EXPECT_EQ(out, R"({"kind":"Steam games","path":"C:\\S\\Foo","bytes":150,"files":2})");
}

// The direct writer must give the same bytes as building a Json value and dumping it, so either
// can be used for an answer. The samples hold what could make them differ: quotes, a tab, a
// character of two bytes, the largest 64-bit numbers, zeros and a byte that is not valid UTF-8.
TEST(InsightGroupJsonTest, TextWrittenDirectlyIsTheValuesText) {
  for (const InsightGroup& group :
       {InsightGroup{"Steam games", R"(C:\S\Foo)", 150, 2}, InsightGroup{"Video folders", "/home/u/Films", 0, 0},
        InsightGroup{"Build output", "/srv/caf\xc3\xa9 \"q\"/tab\there", UINT64_MAX, UINT64_MAX},
        InsightGroup{"Caches", "/home/u/bad \xff/.cache", 7, 1}}) {
    std::string out;
    append_json_text(out, group);
    const Json value{{"kind", group.kind}, {"path", group.path}, {"bytes", group.bytes}, {"files", group.files}};
    // The dumped value is the reference, so a change to the escaping or to the member order in
    // only one of the two writers fails here.
    EXPECT_EQ(out, dump_json(value)) << group.path;
  }
}

}  // namespace
}  // namespace sorvane::insights
