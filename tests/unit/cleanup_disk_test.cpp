/*
 * Tests the disk checks behind cleanup candidates, from picking one quoted value out of Steam
 * manifest text up to refreshing a whole candidate. Tests that need files build a temporary tree
 * and set modification times themselves, so the expected answers are fixed numbers. A fake file
 * system comes in only where an attribute or a failed read has to be simulated. The last tests
 * join the earlier pieces: a refresh fills in the newest file time and, for a game folder, the
 * Steam id, or refuses the candidate.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <future>
#include <string>

#include "cleanup/disk_checks.h"
#include "support/fake_file_system.h"
#include "support/temp_tree.h"

namespace sorvane::cleanup {
namespace {

using sorvane::testing::FakeFileSystem;
using sorvane::testing::TempTree;

// Returns void because ASSERT_EQ needs that; a failure leaves this helper, not the calling test.
// AT_SYMLINK_NOFOLLOW would stamp a link itself, not its target.
void set_mtime(const std::string& path, int64_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Puts installdir in as it is, without escaping, so a quote inside the name would end the value
// early.
std::string manifest(uint32_t id, const std::string& installdir) {
  return "\"AppState\"\n{\n\t\"appid\"\t\t\"" + std::to_string(id) + "\"\n\t\"installdir\"\t\t\"" + installdir +
         "\"\n}\n";
}

TEST(AcfValueTest, FirstQuotedKeyOfALine) {
  struct Case {
    const char* text;
    const char* key;
    const char* value;  // nullptr: none
  };
  // Keys match without regard to case. The value starts after the third quote of the line and ends
  // at the fourth, and the first line with the key wins, so 7 is found and not 8.
  const Case cases[] = {
      {"\t\"appid\"\t\t\"570\"\n", "appid", "570"},
      {"\"AppID\" \"570\"\r\n\"x\" \"y\"", "appid", "570"},
      {"\"installdir\"  \"Dota 2\"", "InstallDir", "Dota 2"},
      {"\"appid\" \"12", "appid", "12"},      // no closing quote: to the end of the line
      {"\"appid\" \"12\r\n", "appid", "12"},  // the carriage return goes with the line feed
      {"\"appid\" \"12\r", "appid", "12\r"},  // a lone one stays in the line
      {"\"appid\" 570\n", "appid", nullptr},  // fewer than three quotes
      {"\"name\" \"a\"\n\"appid\" \"7\"\n\"appid\" \"8\"", "appid", "7"},
      {"", "appid", nullptr},
  };
  for (const Case& c : cases) {
    const auto value = acf_value(c.text, c.key);
    if (c.value == nullptr)
      EXPECT_FALSE(value.has_value()) << c.text;
    else
      EXPECT_EQ(value.value_or("(none)"), c.value) << c.text;
  }
}

TEST(AcfValueTest, NumbersOfIdsAndNames) {
  EXPECT_EQ(parse_u32("570"), 570u);
  EXPECT_EQ(parse_u32("+570"), 570u);
  // The largest 32-bit value, 2^32 - 1; one more must be refused, not wrapped round to 0.
  EXPECT_EQ(parse_u32("4294967295"), 4294967295u);
  EXPECT_FALSE(parse_u32("4294967296"));
  EXPECT_FALSE(parse_u32(" 570 "));
  EXPECT_FALSE(parse_u32("-1"));
  EXPECT_FALSE(parse_u32("+"));
  EXPECT_FALSE(parse_u32(""));
}

class SteamLibrary : public ::testing::Test {
 protected:
  // Makes the folder and returns its path. Manifests belong two levels above it, beside Common.
  // The mixed case here and the lower case in GameFolderGetsItsSteamId show that both spellings
  // must be recognised.
  std::string game(const std::string& name) { return tree.folder("Lib/SteamApps/Common/" + name); }
  void add_manifest(const std::string& file, const std::string& text) { tree.file("Lib/SteamApps/" + file, text); }
  TempTree tree;
};

TEST_F(SteamLibrary, TheOneMatchingManifestGivesTheId) {
  const std::string folder = game("Dota 2");
  add_manifest("appmanifest_570.acf", manifest(570, "Dota 2"));
  add_manifest("appmanifest_440.acf", manifest(440, "Team Fortress 2"));
  add_manifest("appmanifest_12.acf", manifest(99, "Dota 2"));  // the id in the name differs
  // Id 0 agrees in name and text and still must not count. If this or another decoy for "Dota 2"
  // counted, there would be two matches and no answer instead of 570.
  add_manifest("appmanifest_0.acf", manifest(0, "Dota 2"));
  add_manifest("appmanifest_x1.acf", manifest(1, "Dota 2"));
  EXPECT_EQ(steam_app_id(folder), 570u);
}

TEST_F(SteamLibrary, TwoManifestsForOneFolderGiveNone) {
  const std::string folder = game("Game");
  add_manifest("appmanifest_10.acf", manifest(10, "Game"));
  add_manifest("appmanifest_20.acf", manifest(20, "Game"));
  EXPECT_FALSE(steam_app_id(folder));
}

TEST_F(SteamLibrary, OnlyGameFoldersOfALibrary) {
  // The manifest fits the folder, but the folder above common is not called steamapps, so this is
  // no library.
  tree.folder("Other/common/Game");
  tree.file("Other/appmanifest_5.acf", manifest(5, "Game"));
  EXPECT_FALSE(steam_app_id(tree.path("Other/common/Game")));
  EXPECT_FALSE(steam_app_id(tree.path("Lib/SteamApps/Common/Missing")));
}

TEST_F(SteamLibrary, AFifoOrALinkNamedLikeAManifestIsPassedOver) {
  const std::string folder = game("Game");
  // Opening a FIFO for plain reading blocks until a writer comes, and none ever does here.
  tree.fifo("Lib/SteamApps/appmanifest_30.acf");
  const std::string real = tree.file("elsewhere.acf", manifest(31, "Game"));
  // The link leads to a manifest that matches in id and folder. Following it would give two
  // matches, 31 and 32, and so no answer.
  tree.symlink("Lib/SteamApps/appmanifest_31.acf", real);
  add_manifest("appmanifest_32.acf", manifest(32, "Game"));
  // Runs on a thread of its own so that the wait below can time out; a deferred call would never
  // report ready.
  auto answer = std::async(std::launch::async, [&] { return steam_app_id(folder); });
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "hung on the FIFO";
  EXPECT_EQ(answer.get(), 32u);
}

TEST_F(SteamLibrary, AManifestOfAMebibyteIsNotRead) {
  const std::string folder = game("Game");
  std::string text = manifest(40, "Game");
  // Pads with spaces after the closing brace, so the manifest stays valid and only its length can
  // matter. Exactly the limit is already too long; one byte less is read.
  text.resize(manifest_size_limit, ' ');
  add_manifest("appmanifest_40.acf", text);
  EXPECT_FALSE(steam_app_id(folder));
  text.resize(manifest_size_limit - 1);
  add_manifest("appmanifest_40.acf", text);
  EXPECT_EQ(steam_app_id(folder), 40u);
}

TEST(NewestFileTimeTest, NewestFileInsideNotTheFolder) {
  TempTree tree;
  set_mtime(tree.file("t/debug/a.o", "x"), 1'000'000);
  set_mtime(tree.file("t/debug/deps/b.rlib", "x"), 2'000'000);
  // Folder times are set last, since creating a file inside changes them. They are later than both
  // files, so counting a folder would give 3,000,000 or 4,000,000.
  set_mtime(tree.path("t/debug/deps"), 3'000'000);
  set_mtime(tree.path("t/debug"), 4'000'000);
  EXPECT_EQ(newest_file_time(tree.path("t/debug")), 2'000'000u);
}

TEST(NewestFileTimeTest, NoneForEmptyFoldersLinksAndOldFiles) {
  TempTree tree;
  tree.folder("empty/a/b");
  EXPECT_FALSE(newest_file_time(tree.path("empty")));
  tree.file("linked/a.o", "x");
  // a.o alone would give a time; the link beside it makes the whole answer none.
  tree.symlink("linked/l", tree.path("empty"));
  EXPECT_FALSE(newest_file_time(tree.path("linked")));
  // Ten seconds before 1970 has no unsigned value, so the answer is none and not a huge number.
  set_mtime(tree.file("old/a.o", "x"), -10);
  EXPECT_FALSE(newest_file_time(tree.path("old")));
}

TEST(GuardedMetadataTest, EveryFolderAboveMustBePlain) {
  TempTree tree;
  const std::string file = tree.file("a/b/c.bin", "xyz");
  FakeFileSystem fs;
  ASSERT_TRUE(guarded_metadata(file, fs));
  EXPECT_EQ(guarded_metadata(file, fs)->length, 3u);
  // Marks the folder two levels above the file: the whole chain is checked, not just the direct
  // parent.
  fs.add_attributes(tree.path("a"), platform::attr::recall_on_data_access);
  EXPECT_FALSE(guarded_metadata(file, fs));
  FakeFileSystem denied;
  denied.deny_metadata(tree.path("a/b"));
  EXPECT_FALSE(guarded_metadata(file, denied));
  tree.symlink("via", tree.path("a"));
  EXPECT_FALSE(guarded_metadata(tree.path("via/b/c.bin")));
}

// Leaves item unset, which makes the candidate a folder; tests of single files set it themselves.
CleanupCandidate group(std::string path, std::string kind) {
  CleanupCandidate c;
  c.path = std::move(path);
  c.kind = std::move(kind);
  c.size = 1;
  c.files = 1;
  return c;
}

TEST(RefreshCandidateMetadataTest, ShapeLengthAndTimes) {
  TempTree tree;
  const std::string file = tree.file("big.iso", "12345");
  set_mtime(file, 1'700'000'000);
  CleanupCandidate single = group(file, "Disk image");
  // The recorded length of 5 matches the five bytes written above; the copy below breaks that
  // match with 4.
  single.item = scan::ScanItem{file, 5, 5, false, scan::Category::disk_images};
  EXPECT_TRUE(refresh_candidate_metadata(single));
  EXPECT_EQ(single.modified, 1'700'000'000u);

  CleanupCandidate changed = single;
  changed.item->logical = 4;  // the file grew since the scan
  EXPECT_FALSE(refresh_candidate_metadata(changed));
  CleanupCandidate file_as_folder = group(file, "App caches");  // a file where a folder was
  EXPECT_FALSE(refresh_candidate_metadata(file_as_folder));

  CleanupCandidate folder_as_file = single;
  folder_as_file.path = tree.folder("dir");
  EXPECT_FALSE(refresh_candidate_metadata(folder_as_file));

  // Holds a folder but no file, so there is no newest file time and the refresh fails.
  tree.folder("p/target/debug/incremental");
  CleanupCandidate empty_build = group(tree.path("p/target/debug"), "Rust debug builds");
  EXPECT_FALSE(refresh_candidate_metadata(empty_build));
  set_mtime(tree.file("p/target/debug/app", "x"), 1'600'000'000);
  // Later than the file's time, to show that the build is dated by its newest file, 1,600,000,000.
  set_mtime(tree.path("p/target/debug"), 1'650'000'000);
  CleanupCandidate build = group(tree.path("p/target/debug"), "Rust debug builds");
  EXPECT_TRUE(refresh_candidate_metadata(build));
  EXPECT_EQ(build.modified, 1'600'000'000u);
  EXPECT_FALSE(build.steam);
}

TEST(RefreshCandidateMetadataTest, GameFolderGetsItsSteamId) {
  TempTree tree;
  const std::string folder = tree.folder("Lib/steamapps/common/Game");
  tree.file("Lib/steamapps/appmanifest_77.acf", manifest(77, "Game"));
  CleanupCandidate game = group(folder, "Steam games");
  EXPECT_TRUE(refresh_candidate_metadata(game));
  EXPECT_EQ(game.steam, 77u);
  EXPECT_TRUE(game.modified);
  // A second manifest for the folder makes the id ambiguous. The refresh still succeeds, but it
  // must clear the 77 left from the call before.
  tree.file("Lib/steamapps/appmanifest_78.acf", manifest(78, "Game"));
  EXPECT_TRUE(refresh_candidate_metadata(game));
  EXPECT_FALSE(game.steam);
}

}  // namespace
}  // namespace sorvane::cleanup
