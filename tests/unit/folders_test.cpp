// Folder comparison: which trees match, and the sentence each kind of obstacle answers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "folders/folder_compare.h"
#include "support/fake_file_system.h"
#include "support/temp_tree.h"

namespace sorvane::folders {
namespace {

using comparison::ComparisonProgress;
using testing::FakeFileSystem;
using testing::TempTree;

// Three files of 5, 200,000 and 5 bytes, 200,010 in all, plus an empty folder that a listing of
// files alone would miss.
void make_tree(TempTree& t, const std::string& top) {
  t.file(top + "/readme.txt", "hello");
  t.file(top + "/docs/Report.pdf", std::string(200'000, 'r'));
  t.file(top + "/docs/deep/notes.md", "notes");
  t.folder(top + "/empty");
}

struct Run {
  // Starts out as an error, so a run that was never filled in cannot pass for a successful
  // comparison.
  platform::Result<Json> answer = platform::Error{};
  std::vector<ComparisonProgress> events;
};

// Without a cancel flag the static one is passed. Both branches of the conditional are lvalues of
// the same type, so the atomic, which cannot be copied, is bound by reference.
Run compare(const std::vector<std::string>& folders, platform::FileSystem& fs = platform::native_file_system(),
            const std::atomic<bool>* cancel = nullptr) {
  static const std::atomic<bool> never{false};
  Run run;
  run.answer = compare_chosen_folders(
      folders, cancel ? *cancel : never, [&](const ComparisonProgress& p) { run.events.push_back(p); }, fs);
  return run;
}

TEST(CompareFolders, TwoCopiesOfATreeMatchWithTheirCountsInPathOrder) {
  TempTree t;
  make_tree(t, "b/copy");
  make_tree(t, "a/original");
  chmod(t.path("b/copy/readme.txt").c_str(), 0444);  // attributes and dates do not count
  // The folders are handed over with b first, so the sorted paths in the answer cannot simply be
  // the input order.
  auto run = compare({t.path("b/copy"), t.path("a/original")});
  ASSERT_TRUE(run.answer) << run.answer.error().text;
  EXPECT_EQ(
      *run.answer,
      (Json::array({Json{{"paths", {t.path("a/original"), t.path("b/copy")}}, {"files", 3}, {"bytes", 200'010}}})));
  // Two folders give three events: one before any folder is done and one after each. The last
  // counts the bytes of both trees, 2 x 200,010 = 400,020, whereas the answer gives those of one
  // copy.
  ASSERT_EQ(run.events.size(), 3u);
  EXPECT_EQ(comparison::to_json(run.events[2]), (Json{{"phase", "Comparing folders"},
                                                      {"files", 2},
                                                      {"total", 2},
                                                      {"bytes", 400'020},
                                                      {"groups", 0},
                                                      {"skipped", 0},
                                                      {"percent", 100.0}}));
}

// Each case builds two fresh equal trees and changes only b, so a single difference is tested at a
// time.
TEST(CompareFolders, AnyDifferenceInNamesNestingOrBytesBreaksTheMatch) {
  struct Case {
    const char* name;
    std::function<void(TempTree&)> change;
  } cases[] = {
      {"renamed file", [](TempTree& t) { std::filesystem::rename(t.path("b/readme.txt"), t.path("b/readme.md")); }},
      {"case change",
       [](TempTree& t) { std::filesystem::rename(t.path("b/docs/Report.pdf"), t.path("b/docs/report.pdf")); }},
      {"extra empty folder", [](TempTree& t) { t.folder("b/docs/deep/more"); }},
      {"one byte changed",
       [](TempTree& t) {
         std::string s(200'000, 'r');
         // The length stays 200,000 and only the last byte, at index 199,999, differs, so neither
         // the size nor the beginning of the file gives it away.
         s[199'999] = 's';
         t.file("b/docs/Report.pdf", s);
       }},
      // A name holding a backslash is one name here, never a folder and a file below it.
      {"backslash name",
       [](TempTree& t) {
         // The replacement file has the same content as the one removed, so both trees still hold
         // three files and 200,010 bytes.
         std::filesystem::remove_all(t.path("b/docs/deep"));
         t.file("b/docs/deep\\notes.md", "notes");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree t;
    make_tree(t, "a");
    make_tree(t, "b");
    c.change(t);
    auto run = compare({t.path("a"), t.path("b")});
    ASSERT_TRUE(run.answer) << run.answer.error().text;
    // Finding no match is a success with an empty array, not an error.
    EXPECT_EQ(*run.answer, Json::array());
  }
}

TEST(CompareFolders, ThreeFoldersReportAThirdEachAndEmptyFoldersMatch) {
  TempTree t;
  t.folder("e1");
  t.folder("e2");
  t.file("full/x", "x");
  auto run = compare({t.path("full"), t.path("e2"), t.path("e1")});
  ASSERT_TRUE(run.answer);
  // The two empty folders match each other with zero files and bytes. The folder full matches
  // neither and is left out of the answer.
  EXPECT_EQ(*run.answer, (Json::array({Json{{"paths", {t.path("e1"), t.path("e2")}}, {"files", 0}, {"bytes", 0}}})));
  ASSERT_EQ(run.events.size(), 4u);
  // The percentage follows the folders finished: 0, 1, 2 and 3 of 3. The comparison allows for
  // rounding in the thirds.
  const double percents[] = {0.0, 100.0 / 3, 200.0 / 3, 100.0};
  for (int i = 0; i < 4; ++i) {
    EXPECT_DOUBLE_EQ(run.events[i].percent, percents[i]);
    EXPECT_EQ(run.events[i].files, uint64_t(i));
    EXPECT_EQ(run.events[i].total, 3u);
  }
}

// The tree is shared by the cases, while the fake file system is new for each. Changes made on
// disk must therefore be undone at the end of the loop, but denied listings and added attributes
// vanish by themselves.
TEST(CompareFolders, EachObstacleAnswersItsSentence) {
  TempTree t;
  make_tree(t, "a");
  make_tree(t, "b");
  const std::vector<std::string> ab{t.path("a"), t.path("b")};
  struct Case {
    const char* name;
    std::function<void(TempTree&, FakeFileSystem&)> change;
    std::vector<std::string> folders;
    std::string text;
  } cases[] = {
      {"one folder", {}, {t.path("a")}, "Select at least two different folders together."},
      {"same folder twice", {}, {t.path("a"), t.path("a/../a")}, "Select at least two different folders together."},
      {"missing folder", {}, {t.path("a"), t.path("nowhere")}, "Folder unavailable"},
      {"link inside each",
       [](TempTree& t, FakeFileSystem&) {
         // Both trees get the same link, so the refusal comes from the link itself and not from a
         // difference between the folders.
         t.symlink("a/link", "readme.txt");
         t.symlink("b/link", "readme.txt");
       },
       ab, "A link, cloud placeholder or special file prevents a complete folder comparison."},
      {"fifo inside", [](TempTree& t, FakeFileSystem&) { t.fifo("b/docs/pipe"); }, ab,
       "A link, cloud placeholder or special file prevents a complete folder comparison."},
      {"placeholder", [](TempTree& t, FakeFileSystem& fs) { fs.add_attributes(t.path("b/docs"), 0x400000); }, ab,
       "A link, cloud placeholder or special file prevents a complete folder comparison."},
      {"unlistable folder", [](TempTree& t, FakeFileSystem& fs) { fs.deny_listing(t.path("b/docs/deep")); }, ab,
       "A folder could not be read. Choose fully accessible folders."},
      {"name not UTF-8", [](TempTree& t, FakeFileSystem&) { t.file("b/bad\xff", "x"); }, ab, "Unsupported path"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFileSystem fs;
    // The first three cases have no change, and calling an empty std::function would throw.
    if (c.change) c.change(t, fs);
    auto run = compare(c.folders, fs);
    ASSERT_FALSE(run.answer);
    EXPECT_EQ(run.answer.error().text, c.text);
    // Removing a path that does not exist just returns false, so the cleanup can name the
    // leftovers of every case each time round. Without it, a link from one case would decide the
    // answer of the next.
    std::filesystem::remove(t.path("a/link"));
    std::filesystem::remove(t.path("b/link"));
    std::filesystem::remove(t.path("b/docs/pipe"));
    std::filesystem::remove(t.path("b/bad\xff"));
  }
}

TEST(CompareFolders, ACancelRequestStopsAtTheFirstEntry) {
  TempTree t;
  t.folder("a");
  t.folder("b");
  const std::atomic<bool> cancel{true};
  auto run = compare({t.path("a"), t.path("b")}, platform::native_file_system(), &cancel);
  ASSERT_FALSE(run.answer);
  EXPECT_EQ(run.answer.error().text, "Comparison cancelled");
  // The flag is set before the start, so only the opening event is sent and no folder is reported
  // as finished.
  EXPECT_EQ(run.events.size(), 1u);
}

// Lists every file one byte longer than it is: the file changed between the listing and its read.
class GrownSinceListed final : public platform::FileSystem {
 public:
  class Listing final : public platform::Directory {
   public:
    explicit Listing(std::unique_ptr<platform::Directory> real) : real_(std::move(real)) {}
    platform::Result<std::optional<platform::DirEntry>> next() override {
      auto e = real_->next();
      // The checks pass over a failed read, the end of the listing, an entry without metadata and
      // a folder, in that order, because each later one dereferences what the earlier one tested.
      if (e && *e && (*e)->metadata && !(*e)->metadata->is_directory()) ++(*e)->metadata->length;
      return e;
    }

   private:
    std::unique_ptr<platform::Directory> real_;
  };
  platform::Result<platform::Metadata> metadata(const std::string& path) override {
    // A direct query gives the true length. Only the listing is altered, which creates the
    // disagreement the test needs.
    return platform::read_metadata(path);
  }
  platform::Result<std::unique_ptr<platform::Directory>> open_directory(const std::string& path) override {
    auto real = platform::native_file_system().open_directory(path);
    if (!real) return real.error();
    return std::unique_ptr<platform::Directory>(new Listing(std::move(real.value())));
  }
};

TEST(FolderSignature, AFileThatChangedSinceItWasListedAnswersTheChangedFileSentence) {
  TempTree t;
  t.file("a/x", "x");
  GrownSinceListed fs;
  // The one-byte file is listed with 2 bytes, so reading it cannot yield the listed length. The
  // temporary flag lives until the call has returned.
  auto signed_folder = folder_signature(t.path("a"), std::atomic<bool>{false}, fs);
  ASSERT_FALSE(signed_folder);
  EXPECT_EQ(signed_folder.error().text, "A file changed or could not be read.");
  // The same folder is signed successfully without the altered listing, so the file itself was not
  // the obstacle.
  EXPECT_TRUE(folder_signature(t.path("a"), std::atomic<bool>{false}));
}

TEST(PathOrder, ComparesElementByElement) {
  // As plain text "/a b" would come first, because a space sorts before a slash. By elements, "a"
  // is a prefix of "a b" and comes first, which keeps a folder's contents next to it.
  EXPECT_TRUE(path_elements_less("/a/b", "/a b"));
  EXPECT_TRUE(path_elements_less("/a", "/a/b"));
  EXPECT_FALSE(path_elements_less("/a b", "/a/b"));
  // Upper case sorts before lower case, so letters are compared by their codes without folding.
  EXPECT_TRUE(path_elements_less("/A", "/a"));
}

}  // namespace
}  // namespace sorvane::folders
