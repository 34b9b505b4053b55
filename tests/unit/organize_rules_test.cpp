// The name rules of a sorting plan and the ordinary-folder test.
#include <gtest/gtest.h>

#include <string>

#include "organize/name_rules.h"
#include "support/fake_file_system.h"
#include "support/temp_tree.h"

namespace sorvane::organize {
namespace {

using testing::FakeFileSystem;
using testing::TempTree;
namespace attr = platform::attr;

// One table row: the text to judge and the answer expected. The device and package tables reuse
// it, so `valid` there means "is such a name".
struct NameCase {
  std::string name;
  bool valid;
};

TEST(OrganizeNameRules, ValidNameTable) {
  // The length limit counts bytes, not characters: 255 pass and 256 fail. Reserved device names
  // are refused in any letter case and with any extension, judged by the part before the first
  // dot: `nul.tar.gz` has the stem `nul` and fails, while `CON .txt` has the stem `CON ` with a
  // space and passes.
  const NameCase cases[] = {
      {std::string(255, 'a'), true},
      {std::string(256, 'a'), false},
      // 128 two-byte characters: 256 bytes, although only 128 characters.
      {[] {
         std::string s;
         for (int i = 0; i < 128; ++i) s += "\xC3\xA9";
         return s;
       }(),
       false},
      {"", false},
      {"report.pdf", true},
      {" report.pdf", false},
      {"report.pdf ", false},
      {"report.pdf\t", false},
      {"\xC2\xA0report.pdf", false},      // no-break space in front
      {"report.pdf\xE3\x80\x80", false},  // ideographic space at the end
      {"report .pdf", true},              // a space before the dot
      {"report.pdf.", false},
      {".profile", false},
      {".", false},
      {"..", false},
      {"a\xE2\x80\xAE"
       "fdp.exe",
       false},  // U+202E right-to-left override
      {"a\xE2\x81\xA6"
       "b",
       false},  // U+2066 left-to-right isolate
      {"a\xC2\x85"
       "b",
       false},  // U+0085 next line
      {"a\x7F"
       "b",
       false},
      {"a\x01"
       "b",
       false},
      {"a\xE2\x80\x8B"
       "b",
       true},  // U+200B zero width space is no White_Space
      {"a<b", false},
      {"a>b", false},
      {"a:b", false},
      {"a\"b", false},
      {"a/b", false},
      {"a\\b", false},
      {"a|b", false},
      {"a?b", false},
      {"a*b", false},
      {"con", false},
      {"Con.txt", false},
      {"nul.tar.gz", false},
      {"aux.txt", false},
      {"Lpt3.log", false},
      {"com\xC2\xB2.txt", false},
      {"CONIN$", false},
      {"conout$.log", false},
      {"CONSOLE", true},
      {"COM10", true},
      {"CON .txt", true},
      {"com0.txt", true},
      {"comx", true},
      {"lpt10", true},
      {"nul-list.txt", true},
      {"\xFF\xFE.txt", false},  // not UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_name(c.name), c.valid) << "name: " << c.name;
}

TEST(OrganizeNameRules, NumberedDeviceTable) {
  // Exactly one port digit may follow COM or LPT: 1 to 9, or one of the superscripts one, two and
  // three. Zero, a second digit and any text in front are refused.
  const NameCase cases[] = {
      {"COM1", true},
      {"COM9", true},
      {"LPT5", true},
      {"COM\xC2\xB9", true},
      {"COM\xC2\xB2", true},
      {"LPT\xC2\xB3", true},
      {"COM0", false},
      {"COM10", false},
      {"LPT", false},
      {"COM", false},
      {"COM\xC2\xB9"
       "1",
       false},
      {"COM\xE2\x81\xB4", false},  // superscript four is no port number
      {"XCOM1", false},
      {"com1", false},  // the caller upper-cases the stem
  };
  for (const auto& c : cases) EXPECT_EQ(is_numbered_device(c.name), c.valid) << "stem: " << c.name;
}

TEST(OrganizeNameRules, PackageNameTable) {
  // The extension is compared without regard to case and must match whole, so `.apple` is not
  // `.app`. The dot is required: `.app` alone counts, `app` does not.
  const NameCase cases[] = {
      {"Tool.APP", true},
      {"Family.photoslibrary", true},
      {"Library.PhotoLibrary", true},
      {".app", true},
      {"Kit.framework", true},
      {"VM.pvm", true},
      {"Plug.Bundle", true},
      {"app", false},
      {"notes.apple", false},
      {"", false},
      {"Photos", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_package_name(c.name), c.valid) << "name: " << c.name;
}

TEST(OrganizeNameRules, KeptExtensionTable) {
  // The part from the last dot on is kept in the spelling it has. A compression suffix after
  // `.tar` keeps both parts, so `Backup.TAR.GZ` gives `.TAR.GZ`, but `x.gz` only `.gz`. A leading
  // dot counts as well: `.profile` is all extension.
  const std::pair<std::string, std::string> cases[] = {
      {"Backup.TAR.GZ", ".TAR.GZ"},
      {"data.tar.gz", ".tar.gz"},
      {"a.tar.bz2", ".tar.bz2"},
      {"a.tar.xz", ".tar.xz"},
      {"a.tar.zst", ".tar.zst"},
      {"a.tar.lz4", ".tar.lz4"},
      {"a.tar.lz", ".tar.lz"},
      {"a.tar.br", ".tar.br"},
      {"a.tar", ".tar"},
      {"a.TGZ", ".TGZ"},
      {"archive.tgz", ".tgz"},
      {"photo.JPG", ".JPG"},
      {"name.", "."},
      {".profile", ".profile"},
      {"README", ""},
      {"x.gz", ".gz"},
  };
  for (const auto& [name, kept] : cases) EXPECT_EQ(kept_extension(name), kept) << "name: " << name;
}

// Paths are compared component by component: doubled slashes, a trailing slash and `.` make no
// difference, letter case and a missing leading slash do. This is also why `/x/Photos2` is not
// inside `/x/Photos`, although the text starts the same.
TEST(OrganizeNameRules, FolderComparisonByComponents) {
  EXPECT_TRUE(same_folder("/a/b", "/a//b/"));
  EXPECT_TRUE(same_folder("/a/./b", "/a/b"));
  EXPECT_FALSE(same_folder("/a/b", "/a/B"));
  EXPECT_FALSE(same_folder("/a/b", "a/b"));
  EXPECT_TRUE(is_same_or_inside("/x/Photos", "/x/Photos"));
  EXPECT_TRUE(is_same_or_inside("/x/Photos/2020", "/x/Photos"));
  EXPECT_FALSE(is_same_or_inside("/x/Photos2", "/x/Photos"));
  EXPECT_FALSE(is_same_or_inside("/x", "/x/Photos"));
}

TEST(OrganizeOrdinaryFolder, PlainFoldersPassAndEveryOtherLevelFails) {
  TempTree t;
  const std::string plain = t.folder("Plain/Inner");
  const std::string in_bundle = t.folder("Viewer.app/Output");
  const std::string movie = t.folder("Movie.pvm");
  const std::string below_bundle = t.folder("Projects.bundle/a/b");
  // Passes as an ordinary folder although is_package_name() accepts `.app`; the folder test
  // therefore cannot rest on that function alone.
  const std::string dot_app = t.folder(".app");
  const std::string dotted = t.folder("Archive.2020");
  const std::string link = t.symlink("Link", plain);
  const std::string file = t.file("file.txt", "x");
  const std::string placeholder = t.folder("Cloud/Sub");
  const std::string offline = t.folder("Away");
  FakeFileSystem fs;
  // Marks the parent while the table asks about `Cloud/Sub`: one unsuitable level anywhere above
  // is enough to refuse a folder. The two bundle rows check the same for package names.
  fs.add_attributes(t.path("Cloud"), attr::recall_on_data_access);
  fs.add_attributes(offline, attr::offline);

  const std::pair<std::string, bool> cases[] = {
      {plain, true},    {t.root(), true},           {dot_app, true},        {dotted, true}, {in_bundle, false},
      {movie, false},   {below_bundle, false},      {link, false},          {file, false},  {placeholder, false},
      {offline, false}, {t.path("missing"), false}, {"Plain/Inner", false},  // relative
      {"", false},
  };
  for (const auto& [path, ordinary] : cases) EXPECT_EQ(is_ordinary_folder(path, fs), ordinary) << path;
}

TEST(OrganizeOrdinaryFolder, UnreadableLevelFails) {
  TempTree t;
  const std::string inner = t.folder("Locked/Inner");
  FakeFileSystem fs;
  // Only the outer level is unreadable. The last check asks for the same folder without the fake
  // and passes, so the refusal comes from the denied level and not from the folder.
  fs.deny_metadata(t.path("Locked"));
  EXPECT_FALSE(is_ordinary_folder(inner, fs));
  EXPECT_TRUE(is_ordinary_folder(inner));
}

}  // namespace
}  // namespace sorvane::organize
