/*
 * Checks how scanned files become cleanup suggestions. Helpers build scan items from a path, a
 * category and sizes. The first tests take the two path rules alone: one names the kind of a large
 * file, the other recognises protected folders. The later tests hand item lists and a root to
 * build_cleanup_candidates, check its thresholds, caps, order and root limit, and then turn its
 * result into JSON. Paths here are plain text, so no file or folder has to exist.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cleanup/candidates.h"

namespace sorvane::cleanup {
namespace {

using scan::Category;
using scan::ScanItem;

// Passed explicitly to the rules so that Windows paths are split the same way on whichever
// platform runs the tests.
constexpr char win = '\\';

// A logical size of 0 means "same as size", so this helper cannot build an item whose logical size
// is zero while its size is not.
ScanItem item(std::string path, Category cat, uint64_t size, uint64_t logical = 0) {
  return ScanItem{std::move(path), size, logical == 0 ? size : logical, false, cat};
}

// Keeps the iteration order of the object, so comparing the result with a list checks the order of
// the keys as well as their names.
std::vector<std::string> keys_of(const MapJson& j) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : j.items()) keys.push_back(key);
  return keys;
}

TEST(LargeFileKindTest, RulesInOrderOnWindowsPaths) {
  struct Case {
    const char* path;
    Category cat;
    const char* kind;  // nullptr: not a candidate
  };
  // Neighbouring rows show which rule wins. A docker.raw under AppData is still Docker storage,
  // but under Dropbox it is no candidate, so protection comes before the Docker rule. Inside
  // Library a .pvm folder gives Parallels machines, while film.mp4 there gives nothing. The
  // category counts too: "film" without an extension is a Video, and photo.iso filed under photos
  // is not a Disk image.
  const Case cases[] = {
      {R"(C:\Users\u\Downloads\setup.msi)", Category::archives_installers, "Installer"},
      {R"(C:\Users\u\Downloads\a.DMG)", Category::archives_installers, "Installer"},
      {R"(C:\data\dump.tar.gz)", Category::archives_installers, "Archive"},
      {R"(C:\data\x.7Z)", Category::archives_installers, "Archive"},
      {R"(C:\data\ubuntu.iso)", Category::disk_images, "Disk image"},
      {R"(C:\data\card.img)", Category::disk_images, "Disk image"},
      {R"(C:\data\win.vhdx)", Category::disk_images, nullptr},
      {R"(C:\data\linux.vmdk)", Category::disk_images, nullptr},
      {R"(C:\data\report.pdf)", Category::documents, "Document"},
      {R"(C:\data\film.mkv)", Category::movies_video, "Video"},
      {R"(C:\data\film)", Category::movies_video, "Video"},
      {R"(C:\Users\u\AppData\Local\cache\film.mp4)", Category::movies_video, nullptr},
      {R"(C:\Users\u\AppData\Local\Docker\wsl\DOCKER.RAW)", Category::disk_images, "Docker storage"},
      {R"(C:\vm\docker.qcow2)", Category::disk_images, "Docker storage"},
      {R"(C:\u\Library\vm\disk.hds)", Category::disk_images, "Parallels machines"},
      {R"(C:\u\Library\Win.pvm\disk.iso)", Category::disk_images, "Parallels machines"},
      {R"(C:\u\Library\film.mp4)", Category::movies_video, nullptr},
      {R"(C:\System\Library\x.iso)", Category::disk_images, nullptr},
      {R"(C:\private\var\x.zip)", Category::archives_installers, nullptr},
      {R"(C:\Dropbox\docker.raw)", Category::disk_images, nullptr},
      {R"(C:\OneDrive - Work\report.pdf)", Category::documents, nullptr},
      {R"(C:\Apps\Tool.app\Contents\big.pdf)", Category::documents, nullptr},
      {R"(C:\data\song.mp3)", Category::music, nullptr},
      {R"(C:\data\photo.iso)", Category::photos, nullptr},
  };
  for (const Case& c : cases) {
    // One byte is enough here because the kind does not depend on size; the size limit is applied
    // later, when candidates are built.
    const auto kind = large_file_kind(item(c.path, c.cat, 1), win);
    // The kind is dereferenced in the failure message only, which is reached just when it holds a
    // value. In the other branch value_or turns a missing kind into a readable mismatch.
    if (c.kind == nullptr)
      EXPECT_FALSE(kind.has_value()) << c.path << " gave " << *kind;
    else
      EXPECT_EQ(kind.value_or("(none)"), c.kind) << c.path;
  }
}

// Some names must equal a whole component, so "BACKUPS" matches but "my backups" and "backups2" do
// not. Others match by ending, as "Tool.APP" does while "application" does not. OneDrive also
// accepts a " - " suffix, as in "OneDrive - Contoso", but not "OneDriveX".
TEST(ProtectedLocationTest, WholeComponentsInAnyCase) {
  const std::pair<const char*, bool> cases[] = {
      {R"(C:\Users\u\Pictures\Photos Library.photoslibrary\a.jpg)", true},
      {R"(C:\Users\u\Old.PhotoLibrary\a.jpg)", true},
      {R"(C:\Apps\Tool.APP\x)", true},
      {R"(C:\lib\Kit.framework\x)", true},
      {R"(C:\lib\Res.bundle\x)", true},
      {R"(C:\Users\u\Dropbox\a.pdf)", true},
      {R"(C:\Users\u\BACKUPS\a)", true},
      {R"(C:\Users\u\my backups\a)", false},
      {R"(C:\Users\u\backups2\a)", false},
      {R"(C:\Users\u\OneDrive\a)", true},
      {R"(C:\Users\u\OneDrive - Contoso\a)", true},
      {R"(C:\Users\u\OneDriveX\a)", false},
      {R"(C:\Users\u\MobileSync\Backup\x)", true},
      {R"(C:\Users\u\iCloud Drive\x)", true},
      {R"(C:\Users\u\Google Drive\x)", true},
      {R"(C:\Users\u\iCloud Photos\x)", true},
      {R"(C:\Users\u\Mobile Documents\x)", true},
      {R"(C:\Users\u\CloudStorage\x)", true},
      {R"(C:\Backups.backupdb\x)", true},
      {R"(C:\com~apple~CloudDocs\x)", true},
      {R"(C:\iCloud~com~apple~CloudDocs\x)", true},
      {R"(C:\Users\u\Sorvane Compressed Copies\a.jpg)", true},
      {R"(C:\Users\u\Pictures\a.jpg)", false},
      {R"(C:\Users\u\Pictures\application\a.jpg)", false},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(is_protected_location(path, win), expected) << path;
  // Native paths: '/' separates, and a backslash is part of a name.
  EXPECT_TRUE(is_protected_location("/home/u/Dropbox/a.pdf"));
  // Here "x\Dropbox\a.pdf" is one file name, so no component equals Dropbox.
  EXPECT_FALSE(is_protected_location("/home/u/x\\Dropbox\\a.pdf"));
}

// The size stays at 100,000,000 bytes while the logical size varies, which lets a test show that
// the per-photo minimum looks at the logical size. The mixed-case extension checks that case is
// ignored.
std::vector<ScanItem> photos(const std::string& folder, int count, uint64_t logical) {
  std::vector<ScanItem> out;
  for (int i = 0; i < count; ++i)
    out.push_back(item(folder + "\\p" + std::to_string(i) + ".JpEg", Category::photos, 100'000'000, logical));
  return out;
}

TEST(CleanupCandidatesTest, PhotoFolderThresholds) {
  struct Case {
    const char* name;
    std::vector<ScanItem> items;
    std::optional<uint64_t> files;  // the one photo folder's count; nullopt: none
  };
  // Two qualifying photos plus a .jfif that is large enough and in the same category: only its
  // extension can keep the count below three.
  auto with_jfif = photos(R"(C:\P)", 2, 3'000'000);
  with_jfif.push_back(item(R"(C:\P\x.jfif)", Category::photos, 100'000'000));
  const Case cases[] = {
      {"three of exactly 3,000,000 bytes", photos(R"(C:\P)", 3, 3'000'000), 3},
      {"one of 2,999,999 bytes leaves two", photos(R"(C:\P)", 3, 2'999'999), std::nullopt},
      {"two large photos are not enough", photos(R"(C:\P)", 2, 150'000'000), std::nullopt},
      {"a .jfif does not count", with_jfif, std::nullopt},
      {"protected folder", photos(R"(C:\Dropbox\P)", 3, 5'000'000), std::nullopt},
  };
  for (const Case& c : cases) {
    const auto result = build_cleanup_candidates(c.items, R"(C:\)", win);
    // The whole result must be empty, so photos that form no group do not turn up as single files
    // either.
    if (!c.files) {
      EXPECT_TRUE(result.empty()) << c.name;
      continue;
    }
    // Stops the test on a wrong count, before result[0] could be read from an empty list.
    ASSERT_EQ(result.size(), 1u) << c.name;
    EXPECT_EQ(result[0].kind, "Photo folder");
    EXPECT_EQ(result[0].cat, "Photos");
    EXPECT_EQ(result[0].path, R"(C:\P)");
    EXPECT_EQ(result[0].files, *c.files);
    EXPECT_FALSE(result[0].item.has_value());
  }
}

// The limit is inclusive and the same for groups and single files: 100,000,000 bytes is kept,
// 99,999,999 is dropped.
TEST(CleanupCandidatesTest, GroupAndFileSizeThresholds) {
  const std::vector<ScanItem> items = {
      item(R"(C:\G\steamapps\common\Big\a.pak)", Category::games, 100'000'000),
      item(R"(C:\G\steamapps\common\Small\a.pak)", Category::games, 99'999'999),
      item(R"(C:\d\big.zip)", Category::archives_installers, 100'000'000),
      item(R"(C:\d\small.zip)", Category::archives_installers, 99'999'999),
  };
  const auto result = build_cleanup_candidates(items, R"(C:\)", win);
  ASSERT_EQ(result.size(), 2u);
  EXPECT_EQ(result[0].path, R"(C:\d\big.zip)");
  EXPECT_EQ(result[0].kind, "Archive");
  // A single-file candidate carries its scan item; a group has none.
  EXPECT_EQ(result[0].item, items[2]);
  EXPECT_EQ(result[1].path, R"(C:\G\steamapps\common\Big)");
  EXPECT_EQ(result[1].kind, "Steam games");
}

TEST(CleanupCandidatesTest, CapsPerKind) {
  struct Case {
    const char* name;
    int count;
    // A plain function pointer is enough because the lambdas below capture nothing.
    std::string (*path)(int);
    Category cat;
    std::size_t kept;
  };
  const Case cases[] = {
      {"game folders", 13, [](int i) { return R"(C:\L\steamapps\common\G)" + std::to_string(i) + R"(\a.pak)"; },
       Category::games, 12},
      {"debug builds", 30, [](int i) { return R"(C:\src\p)" + std::to_string(i) + R"(\target\debug\app.exe)"; },
       Category::developer, 30},
      {"installers", 25, [](int i) { return R"(C:\dl\setup)" + std::to_string(i) + ".msi"; },
       Category::archives_installers, 24},
  };
  for (const Case& c : cases) {
    // Sizes fall by 1,000,000 from 1,000,000,000, so even the thirtieth, at 971,000,000, is far
    // above the size limit and only a cap can remove entries.
    std::vector<ScanItem> items;
    // Largest first, as the current item list is ordered.
    for (int i = 0; i < c.count; ++i) items.push_back(item(c.path(i), c.cat, 1'000'000'000 - i * 1'000'000ull));
    const auto result = build_cleanup_candidates(items, R"(C:\)", win);
    ASSERT_EQ(result.size(), c.kept) << c.name;
    // Matching the start of the input proves that the cap drops the smallest entries: of 13 game
    // folders, the one with 988,000,000 bytes goes.
    for (std::size_t i = 0; i < result.size(); ++i) EXPECT_EQ(result[i].size, items[i].size) << c.name << " " << i;
  }
}

// Groups are ordered by their total. B adds up to 400,000,000 + 120,000,000 = 520,000,000 and so
// passes the debug build at 500,000,000, though neither of its files would alone. The film leads
// despite being the smallest entry.
TEST(CleanupCandidatesTest, FilesComeFirstAndGroupsLargestFirst) {
  const std::vector<ScanItem> items = {
      item(R"(C:\G\steamapps\common\A\a.pak)", Category::games, 900'000'000),
      item(R"(C:\src\p\target\debug\x.rlib)", Category::developer, 500'000'000),
      item(R"(C:\G\steamapps\common\B\a.pak)", Category::games, 400'000'000),
      item(R"(C:\d\film.mkv)", Category::movies_video, 150'000'000),
      item(R"(C:\G\steamapps\common\B\b.pak)", Category::games, 120'000'000),
  };
  const auto result = build_cleanup_candidates(items, R"(C:\)", win);
  std::vector<std::pair<std::string, uint64_t>> got;
  for (const auto& c : result) got.emplace_back(c.path, c.size);
  const std::vector<std::pair<std::string, uint64_t>> expected = {
      {R"(C:\d\film.mkv)", 150'000'000},
      {R"(C:\G\steamapps\common\A)", 900'000'000},
      {R"(C:\G\steamapps\common\B)", 520'000'000},
      {R"(C:\src\p\target\debug)", 500'000'000},
  };
  EXPECT_EQ(got, expected);
  EXPECT_EQ(result[2].files, 2u);
}

TEST(CleanupCandidatesTest, GroupsAboveTheRootAreDropped) {
  const std::vector<ScanItem> items = {
      item(R"(C:\L\steamapps\common\Game\data\a.pak)", Category::games, 900'000'000),
      item(R"(C:\L\steamapps\common\Game\data\b.pak)", Category::games, 900'000'000),
  };
  // The group folder is Game, one level above this root, so it is dropped, and its two large files
  // are not offered singly instead.
  EXPECT_TRUE(build_cleanup_candidates(items, R"(C:\L\steamapps\common\Game\data)", win).empty());
  // A root equal to the group folder still keeps the group.
  EXPECT_EQ(build_cleanup_candidates(items, R"(C:\L\steamapps\common\Game)", win).size(), 1u);
  // Component-wise: a root that is a text prefix of the folder but not a folder above it.
  EXPECT_TRUE(build_cleanup_candidates(items, R"(C:\L\steam)", win).empty());
}

TEST(CleanupCandidatesTest, JsonKeysInByteOrder) {
  const std::vector<ScanItem> items = {
      item(R"(C:\d\big.iso)", Category::disk_images, 200'000'000),
      item(R"(C:\G\steamapps\common\A\a.pak)", Category::games, 300'000'000),
  };
  const auto result = build_cleanup_candidates(items, R"(C:\)", win);
  ASSERT_EQ(result.size(), 2u);
  // Both kinds of candidate must have all of these keys; a value that does not apply is written as
  // null, not left out.
  const std::vector<std::string> candidate_keys = {"cat",      "exclusive", "files", "item",  "kind",
                                                   "modified", "path",      "size",  "steam", "used"};
  // The disk image is result[0] although the game group is larger, because files precede groups.
  const MapJson file = to_map_json(result[0]);
  EXPECT_EQ(keys_of(file), candidate_keys);
  EXPECT_EQ(keys_of(file["item"]), (std::vector<std::string>{"cat", "path", "size", "summary"}));
  // The full text also fixes the value types and the escaping: each backslash in a path is
  // doubled.
  EXPECT_EQ(file.dump(), R"({"cat":"Disk images","exclusive":null,"files":1,"item":{"cat":"Disk images",)"
                         R"("path":"C:\\d\\big.iso","size":200000000,"summary":false},"kind":"Disk image",)"
                         R"("modified":null,"path":"C:\\d\\big.iso","size":200000000,"steam":null,"used":null})");
  const MapJson group = to_map_json(result[1]);
  EXPECT_EQ(keys_of(group), candidate_keys);
  EXPECT_TRUE(group["item"].is_null());

  // No warning becomes a JSON null, so the key is present either way.
  const MapJson batch = to_batch_json(true, result, std::nullopt);
  EXPECT_EQ(keys_of(batch), (std::vector<std::string>{"hasPhotos", "items", "warning"}));
  EXPECT_TRUE(batch["warning"].is_null());
  EXPECT_EQ(batch["items"], MapJson::array({file, group}));
  EXPECT_EQ(to_batch_json(false, {}, "Could not update local cleanup history.").dump(),
            R"({"hasPhotos":false,"items":[],"warning":"Could not update local cleanup history."})");
}

}  // namespace
}  // namespace sorvane::cleanup
