#include "scan/category.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <utility>
#include <vector>

namespace sorvane::scan {
namespace {

struct Case {
  const char* path;
  const char* label;
};

void expect_labels(std::initializer_list<Case> cases, char separator) {
  for (const Case& c : cases) EXPECT_EQ(label(storage_category(c.path, separator)), c.label) << c.path;
}

TEST(StorageCategoryTest, WindowsPathsByFolderPatternInStepOrder) {
  expect_labels(
      {
          {R"(D:\Games\Tools\node_modules\x.js)", "Games"},
          {R"(D:\Work\node_modules\pic.PNG)", "Developer"},
          {R"(C:\Users\user\AppData\Local\Cache\a.jpg)", "Caches"},
          {R"(C:\Users\user\AppData\Local\Cache\steamapps\a.jpg)", "Games"},
          {R"(C:\Users\user\Ostrel.Versions\Versions\x\Manifest.db)", "iOS backups"},
          {R"(C:\Users\user\Ostrel.Versions\Other\MobileSync\Backup\y.jpg)", "Photos"},
          {R"(C:\Users\user\Ostrel.Versions\Other\Caches\y.bin)", "Caches"},
          {R"(C:\Users\u\AppData\Roaming\MobileSync\Backup\abc\Info.plist)", "iOS backups"},
          {R"(C:\x\Ostrel\Backups\a.bin)", "iOS backups"},
          {R"(C:\x\Ostrel.Backups\a.bin)", "iOS backups"},
          {R"(C:\u\Application Support\Vantrix\Backups\a)", "iOS backups"},
          {R"(C:\u\com.keldrith.vantrix.unified.backupsetup\Backups\a)", "iOS backups"},
          {R"(C:\Program Files\Epic Games\Fort\a.pak)", "Games"},
          {R"(C:\XboxGames\Halo\a.bin)", "Games"},
          {R"(C:\GOG Games\Witcher\a.bin)", "Games"},
          {R"(C:\VMs\Win.pvm\disk.hdd)", "Disk images"},
          {R"(C:\u\VM_Bundles\x\a.txt)", "Disk images"},
          {R"(C:\VMs\docker.raw)", "Disk images"},
          {R"(C:\VMs\disk.raw)", "Disk images"},
          {R"(C:\VMs\docker.raw.bak)", "Other"},
          {R"(C:\P\Lib.photoslibrary\db\x.sqlite)", "Photos"},
          {R"(D:\proj\target\debug\deps\x.rlib)", "Developer"},
          {R"(D:\proj\target\release\x.exe)", "Developer"},
          {R"(C:\u\Library\Developer\Xcode\DerivedData\x.o)", "Developer"},
          {R"(C:\u\.cargo\registry\a.crate)", "Developer"},
          {R"(C:\u\CoreSimulator\Devices\a.bin)", "Developer"},
          {R"(C:\u\.gradle\caches\a.jar)", "Developer"},
          {R"(C:\u\Library\Caches\App\a.mp4)", "Caches"},
      },
      '\\');
}

TEST(StorageCategoryTest, WindowsPathsByExtension) {
  expect_labels(
      {
          {R"(C:\Photos\IMG_1.JPEG)", "Photos"},
          {R"(C:\a\b.tar.gz)", "Archives & installers"},
          {R"(C:\My.Folder\README)", "Other"},
          {R"(C:\Data\notes.)", "Other"},
          {R"(C:\Data\notes)", "Other"},
          {R"(C:\Docs\notes.markdown)", "Other"},
          {R"(C:\Docs\report.pages)", "Documents"},
          {R"(C:\Docs\a.PDF)", "Documents"},
          {R"(C:\v\a.m2ts)", "Movies & video"},
          {R"(C:\v\a.MOV)", "Movies & video"},
          {R"(C:\m\a.flac)", "Music"},
          {R"(C:\m\a.aiff)", "Music"},
          {R"(C:\d\a.7z)", "Archives & installers"},
          {R"(C:\d\a.qcow2)", "Disk images"},
          {R"(C:\d\a.vhdx)", "Disk images"},
          {R"(C:\d\a.x)", "Other"},
          {R"(C:\d\a.jpgx)", "Other"},
          {R"(C:\d\a.jp)", "Other"},
      },
      '\\');
}

// Each listed extension finds its list in either case; the same bytes with one more in front
// find none.
TEST(StorageCategoryTest, EveryListedExtensionAndNothingBesideIt) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> lists = {
      {"Movies & video", {"mov", "avi", "mp4", "m4v", "mkv", "wmv", "mts", "mpg", "lrv", "webm", "m2ts", "insv"}},
      {"Photos", {"jpg", "png", "gif", "dng", "cr2", "nef", "arw", "heic", "jpeg", "webp", "avif", "tiff"}},
      {"Music", {"mp3", "wav", "m4a", "aac", "flac", "aiff"}},
      {"Archives & installers", {"7z", "gz", "pkg", "msi", "dmg", "iso", "zip", "rar", "tar"}},
      {"Disk images", {"vdi", "hdd", "raw", "vmdk", "vhdx", "qcow2"}},
      {"Documents", {"doc", "txt", "pdf", "csv", "docx", "xlsx", "pptx", "pages"}},
  };
  for (const auto& [list, extensions] : lists) {
    for (const std::string& ext : extensions) {
      std::string upper = ext;
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      EXPECT_EQ(label(storage_category("/d/a." + ext, '/')), list) << ext;
      EXPECT_EQ(label(storage_category("/d/a." + upper, '/')), list) << upper;
      EXPECT_EQ(storage_category("/d/a.q" + ext, '/'), Category::other) << ext;
    }
  }
}

TEST(StorageCategoryTest, ExtensionCandidateIsTextAfterLastDotOfWholePath) {
  // No dot anywhere: the whole path is the candidate, so a two-to-five byte path can match a list.
  EXPECT_EQ(storage_category("gz", '\\'), Category::archives_installers);
  EXPECT_EQ(storage_category("a.b\\7z", '\\'), Category::other);  // candidate "b/7z"
  EXPECT_EQ(storage_category("", '\\'), Category::other);
}

// Paths of every length on both sides of the eight bytes the rule reads at once: the extension
// after the last dot at each distance from the path's start, a longer candidate, no dot, a
// separator or a byte that is not ASCII next to the dot.
TEST(StorageCategoryTest, ExtensionAtEveryLengthOfPath) {
  const std::vector<std::pair<std::string, Category>> extensions = {
      {"7z", Category::archives_installers}, {"GZ", Category::archives_installers},
      {"mp4", Category::movies_video},       {"Jpeg", Category::photos},
      {"qcow2", Category::disk_images},      {"PAGES", Category::documents},
  };
  for (const auto& [ext, cat] : extensions) {
    for (std::size_t k = 0; k <= 10; ++k) {
      const std::string stem(k, 'x');
      const std::string dotted = stem + "." + ext;
      EXPECT_EQ(storage_category(dotted, '/'), cat) << dotted;
      EXPECT_EQ(storage_category("\\" + dotted, '\\'), cat) << dotted;
      EXPECT_EQ(storage_category(stem + "\xff." + ext, '/'), cat) << dotted;
      EXPECT_EQ(storage_category(dotted + "." + ext, '/'), cat) << dotted;
      EXPECT_EQ(storage_category(stem + ".y" + ext, '/'), Category::other) << dotted;
      EXPECT_EQ(storage_category(dotted + ".", '/'), Category::other) << dotted;
      EXPECT_EQ(storage_category(stem + "./" + ext, '/'), Category::other) << dotted;
      EXPECT_EQ(storage_category(stem + ".\\" + ext, '\\'), Category::other) << dotted;
      EXPECT_EQ(storage_category(stem + ext, '/'), k == 0 ? cat : Category::other) << dotted;
    }
  }
}

TEST(StorageCategoryTest, NativePathsUseTheGivenSeparatorOnly) {
  expect_labels(
      {
          {"/home/u/Library/Caches/app/blob", "Caches"},
          {"/home/u/proj/node_modules/x/PIC.JPG", "Developer"},
          {"/home/u/Clips/a.mkv", "Movies & video"},
          {"/srv/VMs/docker.raw", "Disk images"},
          // A backslash is an ordinary character in a native name, not a separator.
          {R"(/home/u/a\cache\b.bin)", "Other"},
      },
      '/');
}

TEST(StorageCategoryTest, UnicodeLowerCasingBeforeTheRules) {
  // U+212A KELVIN SIGN lower-cases to ASCII 'k', in a folder pattern and in an extension.
  expect_labels(
      {
          {"C:\\u\\MobileSync\\Bac\u212Aup\\x.bin", "iOS backups"},
          {"C:\\Clips\\a.M\u212AV", "Movies & video"},
          {"C:\\\u03A6\u03A9\u03A4\u039F\\\u039F\u039B\u039F\u03A3.JPG", "Photos"},
          {"C:\\D\u00DCSSELDORF\\CACHES\\x.bin", "Caches"},
          {"C:\\Data\\\u0130STANBUL.TXT", "Documents"},
      },
      '\\');
}

TEST(StorageCategoryTest, IllFormedUtf8StillClassifies) {
  EXPECT_EQ(storage_category("C:\\Caches\\\xff\xfe.jpg", '\\'), Category::caches);
  EXPECT_EQ(storage_category("C:\\x\\\xc3.PNG", '\\'), Category::photos);
}

TEST(StorageCategoryTest, LongPathsMatchPatternsAnywhere) {
  std::string deep = "C:";
  for (int i = 0; i < 400; ++i) deep += "\\Folder" + std::to_string(i);
  EXPECT_EQ(storage_category(deep + "\\Node_Modules\\a.js", '\\'), Category::developer);
  EXPECT_EQ(storage_category(deep + "\\a.WEBM", '\\'), Category::movies_video);
}

// The rules worked out once per folder give what the whole-path rules give, file after file,
// whether the folder stays or changes: patterns that end where the folder ends, a file name that
// completes a pattern only with its own '/' (possible in a '\'-separated text), non-ASCII folders,
// a name that does not follow a separator, and the names the rules read whole.
TEST(CategoryRulesTest, SameAsTheWholePathRulesFileAfterFile) {
  struct Case {
    std::string path;
    std::size_t name_size;
  };
  const std::vector<Case> native = {
      {"/home/u/Games/a.jpg", 5},         {"/home/u/Games/b.txt", 5},
      {"/home/u/Games/x/c.mp3", 5},       {"/home/u/Library/Caches/d.png", 5},
      {"/home/u/Library/Caches/e", 1},    {"/home/u/vm/docker.raw", 10},
      {"/home/u/vm/docker.raw.bak", 14},  {"/home/u/x.pvm/disk.hdd", 8},
      {"/home/u/Ünïcode/Cache/f.jpg", 5}, {"/home/u/ÜNÏCODE/CACHE/g.jpg", 5},
      {"/home/u/Games/h.jpg", 5},         {"/h.zip", 5},
      {"/home/u/a.b/noext", 5},           {"/home/u/node_modules/i.js", 4},
      {"/home/u/node_modules/i.js", 2},   {"/home/u/node_modules/i.js", 0},
  };
  CategoryRules rules('/');
  for (const Case& c : native)
    EXPECT_EQ(rules.of(c.path, c.path.size() - c.name_size), storage_category(c.path, '/')) << c.path;

  const std::vector<Case> windows = {
      {R"(C:\Users\me\Games\a.jpg)", 5},     {R"(C:\Users\me\Games\b/c.txt)", 7},  // '/' inside a Windows-form name
      {R"(C:\Users\me\steamapps\d.exe)", 5}, {R"(C:\Users\me\stuff\games/e.exe)", 11},
      {R"(C:\Users\me\stuff\f.exe)", 5},
  };
  CategoryRules windows_rules('\\');
  for (const Case& c : windows)
    EXPECT_EQ(windows_rules.of(c.path, c.path.size() - c.name_size), storage_category(c.path, '\\')) << c.path;
  EXPECT_EQ(windows_rules.of(R"(C:\Users\me\stuff\games/e.exe)", 18), Category::games);
}

}  // namespace
}  // namespace sorvane::scan
