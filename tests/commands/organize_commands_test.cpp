// The organize commands end to end through sorvane-invoke: the preview of one folder, the
// destination, sub-folder states, thumbnails, details and the plan check. After every command
// the fixture tree must be exactly as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "support/harness_client.h"
#include "support/image_fixtures.h"
#include "support/temp_tree.h"

namespace sorvane::testing {
namespace {

namespace fs = std::filesystem;

// Every entry below `root` with its kind, size, last-write time, link target and content: a
// change of any of them (something moved, renamed, created, deleted or written) changes it.
std::string tree_fingerprint(const std::string& root) {
  std::ostringstream out;
  // Directory iteration has no fixed order. The set sorts the lines, so two walks of an unchanged
  // tree give the same text.
  std::set<std::string> lines;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& p = it->path();
    struct stat st;
    // lstat describes a link itself and not its target. An entry that cannot be examined still
    // leaves a line, so its state counts in the comparison.
    if (lstat(p.c_str(), &st) != 0) {
      lines.insert(p.string() + " unreadable");
      continue;
    }
    std::ostringstream line;
    // Nanoseconds reveal a rewrite within the same second. Access times are left out because
    // reading a file may change them, and permission bits are masked away.
    line << p.string() << ' ' << (st.st_mode & S_IFMT) << ' ' << st.st_size << ' ' << st.st_mtim.tv_sec << '.'
         << st.st_mtim.tv_nsec;
    if (S_ISLNK(st.st_mode)) line << " -> " << fs::read_symlink(p).string();
    // Only regular files are read, since opening a FIFO would block. The hash need only agree
    // within this one process, where both fingerprints are made.
    if (S_ISREG(st.st_mode)) line << ' ' << std::hash<std::string>{}(read_text(p.string()));
    lines.insert(line.str());
  }
  for (const auto& l : lines) out << l << '\n';
  return out.str();
}

// Takes whole seconds since 1970, negative for earlier dates, and sets the access time to the same
// value.
void set_mtime(const std::string& path, time_t seconds) {
  struct utimbuf times {
    seconds, seconds
  };
  ASSERT_EQ(utime(path.c_str(), &times), 0);
}

// One harness process; each call waits for its answer and then checks the watched tree.
class OrganizeHarness {
 public:
  // The harness gets a home outside the watched tree, so its own data files never count as a
  // change. The tree must hold its files by now, because the first fingerprint is taken here.
  explicit OrganizeHarness(const TempTree& watched) : watched_(watched.root()), h_(home_.root()) { rebaseline(); }
  // Runs before the members are destroyed, so the harness has finished by the time its home goes
  // away.
  ~OrganizeHarness() { h_.finish(); }

  // To be called after a test changes the tree itself; otherwise the next call would blame the
  // harness for it.
  void rebaseline() { fingerprint_ = tree_fingerprint(watched_); }
  // Takes an array with one entry for each picker the next commands will open, and must be sent
  // before them.
  void picks(const HJson& answers) { h_.send({{"picks", answers}}); }

  // Ids count up from 1 with each call, which lets a test predict the id in a complete answer. A
  // changed tree is reported by an EXPECT, so the answer is still returned.
  HJson call(const std::string& cmd, const HJson& args = HJson::object()) {
    h_.request(next_id_, cmd, args);
    HJson answer = h_.answer(next_id_++);
    EXPECT_EQ(tree_fingerprint(watched_), fingerprint_) << cmd << " changed the tree";
    return answer;
  }
  // organize_folder with `folder` as the picker's answer (null: cancelled).
  HJson organize(const HJson& folder) {
    picks(HJson::array({folder}));
    return call("organize_folder");
  }
  HJson destination(uint64_t session, const HJson& folder) {
    picks(HJson::array({folder}));
    return call("organize_destination", {{"session", session}});
  }
  // With `external` null the folder names are looked up in the source; otherwise it has to be the
  // destination last accepted for this session.
  HJson folders(uint64_t session, const HJson& external, const std::vector<std::string>& names) {
    return call("organize_folders", {{"session", session}, {"external", external}, {"folders", names}});
  }
  HJson thumbnails(uint64_t session, const std::vector<uint64_t>& indices) {
    return call("organize_thumbnails", {{"session", session}, {"indices", indices}});
  }
  HJson detail(uint64_t session, uint64_t index) {
    return call("organize_detail", {{"session", session}, {"index", index}});
  }
  // Rows go through as plain JSON, so tests can send both accepted row forms, objects and
  // three-element arrays, as well as malformed ones.
  HJson check(uint64_t session, const HJson& rows, const HJson& external = nullptr) {
    return call("check_organization", {{"session", session}, {"rows", rows}, {"external", external}});
  }

 private:
  std::string watched_;
  // Must stay above h_: members are built in declaration order and destroyed in reverse, and the
  // harness needs this folder throughout.
  TempTree home_;
  HarnessClient h_;
  std::string fingerprint_;
  int next_id_ = 1;
};

// Throws if the path does not exist, so it is only for entries the test has created.
std::string canonical(const std::string& path) { return fs::canonical(path).string(); }

// Keeps the order of the items, so a position in this list is also the item's index in the
// preview.
std::vector<std::string> names_of(const HJson& preview) {
  std::vector<std::string> out;
  for (const auto& item : preview["items"]) out.push_back(fs::path(item["path"].get<std::string>()).filename());
  return out;
}

// The result is the index that the thumbnail, detail and plan commands expect. A missing name
// fails the test but still returns a value, one past the last item.
std::size_t index_of(const HJson& preview, const std::string& name) {
  const auto names = names_of(preview);
  const auto it = std::find(names.begin(), names.end(), name);
  EXPECT_NE(it, names.end()) << name;
  return static_cast<std::size_t>(it - names.begin());
}

TEST(OrganizeFolder, ListsLooseFilesLargestFirstAndCountsWhatItSkips) {
  TempTree t;
  t.sized_file("src/medium.txt", 200);
  t.sized_file("src/large.jpg", 300);
  t.sized_file("src/small.pdf", 100);
  t.sized_file("src/empty.txt", 0);                    // ignored
  t.sized_file("src/sub/deep.txt", 900);               // below a sub-folder: never listed
  t.sized_file("src/.DS_Store", 50);                   // left out, not counted
  t.sized_file("src/.ds_store", 40);                   // another name: listed
  t.symlink("src/link.txt", t.path("src/large.jpg"));  // skipped
  t.fifo("src/pipe");                                  // skipped, never opened
  OrganizeHarness h(t);

  const HJson answer = h.organize(t.path("src"));
  ASSERT_TRUE(answer.contains("ok")) << answer.dump();
  const HJson& p = answer["ok"];
  std::vector<std::string> keys;
  for (const auto& [k, v] : p.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"session", "dates", "root", "items", "skipped"}));
  EXPECT_EQ(p["session"], 1);
  EXPECT_EQ(p["root"], canonical(t.path("src")));
  // By size that is 300, 200, 100 and 40 bytes.
  EXPECT_EQ(names_of(p), (std::vector<std::string>{"large.jpg", "medium.txt", "small.pdf", ".ds_store"}));
  // The link and the FIFO make 2. The empty file, the sub-folder and .DS_Store are left out
  // without being counted.
  EXPECT_EQ(p["skipped"], 2);
  EXPECT_EQ(
      p["items"][0],
      (HJson{{"path", canonical(t.path("src")) + "/large.jpg"}, {"size", 300}, {"summary", false}, {"cat", "Photos"}}));
  // dates runs parallel to items, so dates[1] describes medium.txt with its 200 bytes.
  ASSERT_EQ(p["dates"].size(), 4u);
  EXPECT_EQ(p["dates"][1]["logical"], 200);
  EXPECT_TRUE(p["dates"][1]["modified"].is_number_unsigned());
  EXPECT_TRUE(p["dates"][1]["accessed"].is_number_unsigned());
}

TEST(OrganizeFolder, DatesBefore1970AreNullAndDeviceBackupsAreRelabelled) {
  TempTree t;
  // Minus 86,400 seconds is one day before the start of 1970.
  set_mtime(t.sized_file("backup/Info.plist", 10), -86'400);
  t.sized_file("backup/Manifest.plist", 20);
  t.sized_file("backup/Manifest.db", 30);
  t.sized_file("backup/notes.txt", 40);
  OrganizeHarness h(t);
  const HJson p = h.organize(t.path("backup"))["ok"];
  ASSERT_EQ(p["items"].size(), 4u);
  // Next to Info.plist, Manifest.plist and Manifest.db even notes.txt takes the backup label, so
  // it belongs to the folder and not to the file's own type.
  for (const auto& item : p["items"]) EXPECT_EQ(item["cat"], "iOS backups");
  const std::size_t info = index_of(p, "Info.plist");
  // A date before 1970 becomes null, never a negative number; the size beside it is unaffected.
  EXPECT_TRUE(p["dates"][info]["modified"].is_null());
  EXPECT_EQ(p["dates"][info]["logical"], 10);
}

TEST(OrganizeFolder, OnlyASuccessfulListingDrawsAnIdAndReplacesTheSession) {
  TempTree t;
  t.sized_file("one/a.txt", 10);
  t.sized_file("two/b.txt", 20);
  t.folder("empty");
  t.sized_file("empty/sub/c.txt", 5);
  t.sized_file("empty/nothing.txt", 0);
  OrganizeHarness h(t);

  EXPECT_EQ(h.organize(t.path("one"))["ok"]["session"], 1);
  // The 2 is the id of the request, not of a session: this is the second call on the harness.
  EXPECT_EQ(h.organize(nullptr), (HJson{{"id", 2}, {"ok", nullptr}}));
  EXPECT_EQ(h.organize(t.path("missing"))["err"], "No such file or directory (os error 2)");
  // Session 1 still answers after the cancelled picker and the failed listing.
  EXPECT_TRUE(h.detail(1, 0).contains("ok"));

  // A folder with only a sub-folder and an empty file is still a successful listing. It draws
  // session 2, the next after 1 because the cancelled and failed attempts drew none.
  const HJson empty = h.organize(t.path("empty"))["ok"];
  EXPECT_EQ(empty, (HJson{{"session", 2},
                          {"dates", HJson::array()},
                          {"root", canonical(t.path("empty"))},
                          {"items", HJson::array()},
                          {"skipped", 0}}));
  // The empty listing has replaced session 1, so an index that worked a moment ago is refused.
  EXPECT_EQ(h.detail(1, 0)["err"], "File changed or unavailable. Choose the folder again.");
  EXPECT_EQ(h.organize(t.path("two"))["ok"]["session"], 3);
}

TEST(OrganizeFolder, UnreadableFolderKeepsThePreviousSession) {
  TempTree t;
  t.sized_file("ok/a.txt", 10);
  t.sized_file("locked/b.txt", 20);
  ASSERT_EQ(chmod(t.path("locked").c_str(), 0), 0);
  TempTree home;
  // As an ordinary user, so that the folder's mode counts.
  HarnessClient h(home.root(), "", {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  // The rest of the tree is opened to user 65534 before the first request, which leaves `locked`
  // as the only obstacle.
  chmod(t.root().c_str(), 0755);
  chmod(t.path("ok").c_str(), 0755);
  chmod(t.path("ok/a.txt").c_str(), 0644);
  // Two plain strings are two picker answers, one for each organize_folder request below.
  h.send({{"picks", {t.path("ok"), t.path("locked")}}});
  h.request(1, "organize_folder");
  EXPECT_EQ(h.answer(1)["ok"]["session"], 1);
  h.request(2, "organize_folder");
  EXPECT_EQ(h.answer(2)["err"], "This folder could not be read. Choose another folder or check permissions.");
  // Session 1 must still answer after the failed listing, just as it does after a cancelled
  // picker.
  h.request(3, "organize_detail", {{"session", 1}, {"index", 0}});
  EXPECT_TRUE(h.answer(3).contains("ok"));
  h.finish();
  // The mode is restored so that removing the tree does not depend on which user runs the test.
  chmod(t.path("locked").c_str(), 0755);
}

TEST(OrganizeDestination, AcceptsOrdinaryFoldersOutsideTheSource) {
  TempTree t;
  t.sized_file("Photos/a.jpg", 10);
  t.folder("Photos/Inner");
  // Shares its first letters with the source but lies beside it. Comparing paths as mere text
  // prefixes would wrongly refuse it.
  t.folder("Photos2");
  // Outside the source, but inside an application package, and refused for that.
  t.folder("Viewer.app/Output");
  t.folder("Elsewhere/Target");
  t.symlink("Shortcut", t.path("Elsewhere/Target"));
  OrganizeHarness h(t);

  EXPECT_EQ(h.destination(1, t.path("Photos2"))["err"], "Choose your source again.");  // no preview yet
  ASSERT_EQ(h.organize(t.path("Photos"))["ok"]["session"], 1);
  const std::pair<std::string, HJson> cases[] = {
      {"Photos", HJson{{"err", "Choose an ordinary folder outside the source folder."}}},
      {"Photos/Inner", HJson{{"err", "Choose an ordinary folder outside the source folder."}}},
      {"Viewer.app/Output", HJson{{"err", "Choose an ordinary folder outside the source folder."}}},
      {"missing", HJson{{"err", "Destination unavailable."}}},
      {"Photos2", HJson{{"ok", canonical(t.path("Photos2"))}}},
      {"", HJson{{"ok", canonical(t.root())}}},  // the source's parent
      {"Shortcut", HJson{{"ok", canonical(t.path("Elsewhere/Target"))}}},
  };
  for (const auto& [folder, want] : cases) {
    HJson got = h.destination(1, folder.empty() ? t.root() : t.path(folder));
    // The request id differs with every call and is not part of what the table states.
    got.erase("id");
    EXPECT_EQ(got, want) << folder;
  }
  // Neither this cancelled picker nor the refused session in the next check may disturb the stored
  // destination; the folder check below relies on that.
  EXPECT_EQ(h.destination(1, nullptr)["ok"], nullptr);
  EXPECT_EQ(h.destination(7, t.path("Photos2"))["err"], "Choose your source again.");
  // The last stored destination is the link's target.
  const std::string target = canonical(t.path("Elsewhere/Target"));
  // An empty name stands for the base folder itself, hence "existing".
  EXPECT_EQ(h.folders(1, target, {""})["ok"], (HJson{{"", "existing"}}));
  // Photos2 was accepted earlier, but the later choice replaced it and only the last one is valid.
  EXPECT_EQ(h.folders(1, canonical(t.path("Photos2")), {""})["err"], "Choose your destination again.");
  // A new preview has no destination.
  ASSERT_EQ(h.organize(t.path("Photos"))["ok"]["session"], 2);
  EXPECT_EQ(h.folders(2, target, {""})["err"], "Choose your destination again.");
}

TEST(OrganizeFolders, StateTable) {
  TempTree t;
  t.sized_file("src/a.txt", 10);
  t.folder("src/Existing");
  t.sized_file("src/file.txt", 5);
  t.symlink("src/Link", t.path("src/Existing"));
  t.folder("src/Tool.app");
  t.folder("dest/There");
  OrganizeHarness h(t);
  ASSERT_EQ(h.organize(t.path("src"))["ok"]["session"], 1);

  // Library.photoslibrary does not exist here and is blocked by its name alone. CON and com1 are
  // reserved device names on Windows, in either letter case, and Windows does not keep a trailing
  // dot or space.
  const HJson states = h.folders(1, nullptr,
                                 {"", "Existing", "New", "file.txt", "Link", "Tool.app", "Library.photoslibrary", "CON",
                                  "com1", "a/b", "Trail.", "Trail ", "New"});
  // Thirteen names give twelve entries, because "New" was asked for twice and the answer is keyed
  // by name.
  EXPECT_EQ(states["ok"], (HJson{{"", "existing"},
                                 {"CON", "blocked"},
                                 {"Existing", "existing"},
                                 {"Library.photoslibrary", "blocked"},
                                 {"Link", "blocked"},
                                 {"New", "new"},
                                 {"Tool.app", "blocked"},
                                 {"Trail ", "blocked"},
                                 {"Trail.", "blocked"},
                                 {"a/b", "blocked"},
                                 {"com1", "blocked"},
                                 {"file.txt", "blocked"}}));
  EXPECT_EQ(h.folders(1, nullptr, {})["ok"], HJson::object());
  // An empty string is not null: it counts as a destination, and none has been chosen.
  EXPECT_EQ(h.folders(1, "", {"x"})["err"], "Choose your destination again.");
  EXPECT_EQ(h.folders(2, nullptr, {"x"})["err"], "Choose a source first.");
  const std::vector<std::string> many(26, "x");
  // Session 9 does not exist, yet the size of the request is what gets reported, so the limit is
  // checked first.
  EXPECT_EQ(h.folders(9, nullptr, many)["err"], "Check one page at a time.");
  // The limit of 25 counts the names sent, repeated or not.
  EXPECT_TRUE(h.folders(1, nullptr, std::vector<std::string>(25, "x")).contains("ok"));

  const std::string dest = canonical(t.path("dest"));
  ASSERT_EQ(h.destination(1, dest)["ok"], dest);
  // Each name exists in only one of the two bases, so the states swap when the base changes.
  EXPECT_EQ(h.folders(1, dest, {"There", "Existing"})["ok"], (HJson{{"Existing", "new"}, {"There", "existing"}}));
  // Without `external` the source stays the base, destination or not.
  EXPECT_EQ(h.folders(1, nullptr, {"There", "Existing"})["ok"], (HJson{{"Existing", "existing"}, {"There", "new"}}));
}

TEST(OrganizeFolders, SourceInsideAPackageIsUnavailable) {
  TempTree t;
  t.sized_file("Viewer.app/src/a.txt", 10);
  OrganizeHarness h(t);
  // Listing a source inside a package succeeds; only its use as the base for new folders is
  // refused.
  ASSERT_EQ(h.organize(t.path("Viewer.app/src"))["ok"]["session"], 1);
  EXPECT_EQ(h.folders(1, nullptr, {"x"})["err"], "Destination unavailable.");
}

TEST(OrganizeThumbnails, ServesCheckedPicturesAndDropsTheRest) {
  TempTree t;
  t.folder("src");
  // Thumbnails have a longer side of 112: 224 x 112 is halved to 112 x 56, and the 50 x 100 JPEG
  // is enlarged to 56 x 112.
  write_plain_png(t.path("src/wide.png"), 224, 112);
  write_jpeg(t.path("src/photo.jpg"), 50, 100);
  t.sized_file("src/notes.txt", 30'000);
  // The name promises a picture but the content cannot be decoded, so it has to drop out at that
  // step.
  t.file("src/broken.png", "not a picture at all, just words");
  OrganizeHarness h(t);

  const std::vector<uint64_t> too_many(26, 0);
  // The limit is checked before the session, so this sentence comes even with no folder selected.
  EXPECT_EQ(h.thumbnails(1, too_many)["err"], "Too many thumbnails requested.");
  EXPECT_EQ(h.thumbnails(1, {})["err"], "Select a folder first.");
  EXPECT_EQ(h.detail(1, 0)["err"], "Select a folder first.");

  const HJson p = h.organize(t.path("src"))["ok"];
  ASSERT_EQ(p["items"].size(), 4u);
  EXPECT_EQ(h.thumbnails(1, too_many)["err"], "Too many thumbnails requested.");
  EXPECT_EQ(h.thumbnails(1, {})["ok"], HJson::object());
  const uint64_t wide = index_of(p, "wide.png"), photo = index_of(p, "photo.jpg");
  // Six indices are sent and two pictures come back. The text file, the broken picture and index
  // 99 are left out without an error, and the repeated index shares one key.
  const HJson got = h.thumbnails(1, {wide, photo, index_of(p, "notes.txt"), index_of(p, "broken.png"), wide, 99})["ok"];
  ASSERT_EQ(got.size(), 2u) << got.dump();
  const auto w = decode_base64_png(got[std::to_string(wide)].get<std::string>());
  const auto j = decode_base64_png(got[std::to_string(photo)].get<std::string>());
  // Both results are dereferenced below, so a failed decode must stop the test here.
  ASSERT_TRUE(w && j);
  EXPECT_EQ(std::make_pair(w->width, w->height), std::make_pair(112u, 56u));
  EXPECT_EQ(std::make_pair(j->width, j->height), std::make_pair(56u, 112u));
  // An outdated session gives an empty object here, whereas organize_detail answers it with an
  // error.
  EXPECT_EQ(h.thumbnails(2, {wide})["ok"], HJson::object());  // a stale id

  const HJson text = h.detail(1, index_of(p, "notes.txt"))["ok"];
  EXPECT_EQ(text["logical"], 30'000);
  EXPECT_EQ(text["text"], std::string(30'000, 'x'));
  EXPECT_EQ(h.detail(2, wide)["err"], "File changed or unavailable. Choose the folder again.");
  // Four items have the indices 0 to 3, so 4 is the first one outside.
  EXPECT_EQ(h.detail(1, 4)["err"], "File changed or unavailable. Choose the folder again.");
}

TEST(OrganizeThumbnails, ChangedFilesAreNotServed) {
  TempTree t;
  t.folder("src");
  write_plain_png(t.path("src/touched.png"), 20, 20);
  write_plain_png(t.path("src/gone.png"), 30, 30);
  write_plain_png(t.path("src/grown.png"), 40, 40);
  OrganizeHarness h(t);
  const HJson p = h.organize(t.path("src"))["ok"];
  const uint64_t touched = index_of(p, "touched.png"), gone = index_of(p, "gone.png"), grown = index_of(p, "grown.png");
  // All three are served at first, which ties the empty answer below to the changes made in
  // between.
  ASSERT_EQ(h.thumbnails(1, {touched, gone, grown})["ok"].size(), 3u);

  set_mtime(t.path("src/touched.png"), 1'000'000'000);  // same size, new last-write time
  fs::remove(t.path("src/gone.png"));
  // The added bytes follow the end chunk and would not stop a decoder, so it is the changed size
  // that counts. The temporary stream closes at the end of the statement, before the new
  // fingerprint is taken.
  std::ofstream(t.path("src/grown.png"), std::ios::app) << "more";
  h.rebaseline();
  EXPECT_EQ(h.thumbnails(1, {touched, gone, grown})["ok"], HJson::object());
  // Three kinds of change give three sentences: a new time at the same size, a missing file, and a
  // different size.
  EXPECT_EQ(h.detail(1, touched)["err"], "File changed or unavailable. Choose the folder again.");
  EXPECT_EQ(h.detail(1, gone)["err"], "File unavailable. Scan again to refresh.");
  EXPECT_EQ(h.detail(1, grown)["err"], "File changed, moved, or is no longer local. Scan again to refresh.");
}

TEST(OrganizeThumbnails, PicturesOverSixtyFourMebibytesAreNotTried) {
  TempTree t;
  t.folder("src");
  // A real PNG padded after its end chunk: decoders stop at IEND, so only the length differs.
  write_plain_png(t.path("src/at_limit.png"), 8, 8);
  write_plain_png(t.path("src/over_limit.png"), 8, 8);
  // The limit is 64 x 1,048,576 = 67,108,864 bytes and is itself still allowed; the other file is
  // a single byte over.
  fs::resize_file(t.path("src/at_limit.png"), 67'108'864);
  fs::resize_file(t.path("src/over_limit.png"), 67'108'865);
  OrganizeHarness h(t);
  const HJson p = h.organize(t.path("src"))["ok"];
  const uint64_t at = index_of(p, "at_limit.png"), over = index_of(p, "over_limit.png");
  const HJson got = h.thumbnails(1, {at, over})["ok"];
  EXPECT_TRUE(got.contains(std::to_string(at))) << got.dump();
  EXPECT_FALSE(got.contains(std::to_string(over)));
  // Being too large costs only the picture: the details still answer, with a null image.
  const HJson detail = h.detail(1, over)["ok"];
  EXPECT_EQ(detail["logical"], 67'108'865);
  EXPECT_TRUE(detail["image"].is_null());
}

// The plan fixture: seven files of distinct sizes, so their indices are fixed.
class OrganizePlan : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::pair<const char*, uint64_t> files[] = {
        {"Photo.JPG", 700}, {"data.tar.gz", 600}, {".profile", 500}, {"a.pdf", 400},
        {"b.PDF", 300},     {"c.pdf", 200},       {"e.txt", 100},
    };
    // The sizes fall from 700 to 100, so largest-first listing gives these files the indices 0 to
    // 6 in the order written.
    for (const auto& [name, size] : files) t_.sized_file(std::string("src/") + name, size);
    // Lies in a sub-folder and so has no index, but it occupies Docs/taken.pdf for the plans that
    // aim there.
    t_.sized_file("src/Docs/taken.pdf", 5);
    t_.sized_file("src/afile", 1);  // index 7; a plain file where a plan may name a folder
    t_.folder("dest");
    t_.sized_file("dest/e.txt", 3);
    // Created here and not with the members, because its constructor fingerprints the tree and the
    // files must exist by then.
    h_ = std::make_unique<OrganizeHarness>(t_);
    preview_ = h_->organize(t_.path("src"))["ok"];
    ASSERT_EQ(names_of(preview_), (std::vector<std::string>{"Photo.JPG", "data.tar.gz", ".profile", "a.pdf", "b.PDF",
                                                            "c.pdf", "e.txt", "afile"}));
  }

  // Returns the bare list of issues when the check ran, and the complete answer otherwise so that
  // a test can read its "err".
  HJson issues(const HJson& rows, const HJson& external = nullptr) {
    HJson got = h_->check(1, rows, external);
    return got.contains("ok") ? got["ok"] : got;
  }
  // The index is the file's index in the preview, not the position of the row in the request.
  static HJson issue(int index, const char* reason) { return HJson{{"index", index}, {"reason", reason}}; }

  TempTree t_;
  // Declared after t_ so that the harness is gone before the tree is removed.
  std::unique_ptr<OrganizeHarness> h_;
  HJson preview_;
};

TEST_F(OrganizePlan, WholeRequestFailures) {
  const HJson row = HJson::array({0, "Pics", "Photo.JPG"});
  EXPECT_EQ(issues(HJson::array())["err"], "Select files in the current folder.");
  EXPECT_EQ(h_->check(2, HJson::array({row}))["err"], "Select files in the current folder.");
  HJson nine = HJson::array();
  // Nine rows are more than the eight files listed. Index 8 is also outside the preview, but the
  // number of rows is judged first.
  for (int i = 0; i < 9; ++i) nine.push_back(HJson::array({i, "F", "x"}));
  EXPECT_EQ(h_->check(1, nine)["err"], "Select files in the current folder.");
  // Gives each index its own target name, so that the rows differ only in the point being tested.
  const auto rows = [](std::initializer_list<int> indices) {
    HJson out = HJson::array();
    for (int i : indices) out.push_back(HJson::array({i, "F", "n" + std::to_string(i)}));
    return out;
  };
  EXPECT_EQ(h_->check(1, rows({2, 5, 2}))["err"], "Repeated source in preview.");
  // Rows are examined in order and the first problem wins: here 8 comes before the repeated 2, and
  // in the next check the repeat comes before the 8.
  EXPECT_EQ(h_->check(1, rows({8, 2, 2}))["err"], "Source outside current preview.");
  EXPECT_EQ(h_->check(1, rows({2, 2, 8}))["err"], "Repeated source in preview.");
  // The folder exists, but it was never chosen through organize_destination and so is not
  // accepted.
  EXPECT_EQ(h_->check(1, HJson::array({row}), canonical(t_.path("dest")))["err"],
            "Choose the destination folder again.");
  EXPECT_EQ(h_->check(1, HJson::array({row}), "")["err"], "Choose the destination folder again.");
  // Errors in the form of a row come from reading the arguments and name `rows`, unlike the
  // sentences above. An index must be a whole number of zero or more.
  EXPECT_EQ(h_->check(1, HJson::array({HJson{{"index", -1}, {"folder", "F"}, {"name", "x"}}}))["err"],
            "invalid args `rows` for command `check_organization`: invalid value: integer `-1`, expected u64");
  EXPECT_EQ(h_->check(1, HJson::array({HJson{{"index", 1.5}, {"folder", "F"}, {"name", "x"}}}))["err"],
            "invalid args `rows` for command `check_organization`: invalid type: floating point `1.5`, expected u64");
  EXPECT_EQ(h_->check(1, HJson::array({HJson{{"index", 1}, {"name", "x"}}}))["err"],
            "invalid args `rows` for command `check_organization`: missing field `folder`");
  EXPECT_EQ(h_->check(1, HJson::array({HJson::array({1, "F"})}))["err"],
            "invalid args `rows` for command `check_organization`: invalid length 2, expected struct Proposal with 3 "
            "elements");
}

TEST(OrganizePlanWithoutSession, AsksForAFolderFirst) {
  TempTree t;
  OrganizeHarness h(t);
  EXPECT_EQ(h.check(1, HJson::array({HJson::array({0, "F", "x"})}))["err"], "Choose a folder first.");
}

TEST_F(OrganizePlan, RowReasonsInRequestOrder) {
  // The first row passes with an unknown key, which is ignored. For the others the extension must
  // match in letter case too, .tar.gz counts as one extension, and .profile is refused although
  // the proposed folder and name are both visible.
  const HJson rows = {
      HJson{{"index", 6}, {"folder", "Notes"}, {"name", "e.txt"}, {"extra", true}},  // passes
      HJson::array({0, "Pics", "Photo.jpg"}),
      HJson::array({1, "Archives", "backup.gz"}),
      HJson::array({2, "Dots", "profile"}),
      HJson::array({5, "Photos.photoslibrary", "c.pdf"}),
      HJson::array({3, "afile", "a.pdf"}),
      HJson::array({4, "Docs", "taken.pdf"}),
      HJson::array({7, "", "afile"}),
  };
  // Each failing row gets one reason, in request order. Row 4 aims at the existing Docs/taken.pdf
  // but is stopped earlier, because its file ends in .PDF.
  EXPECT_EQ(issues(rows),
            (HJson{issue(0, "Keep the original extension."), issue(1, "Keep the original extension."),
                   issue(2, "Use a single visible file and folder name."),
                   issue(5, "Choose an ordinary folder outside an app or library."),
                   issue(3, "Destination is inaccessible, linked or already a file."),
                   issue(4, "Keep the original extension."), issue(7, "Use a single visible file and folder name.")}));
  // Row 3 fails on the existing file and therefore takes no part in the comparison of
  // destinations; otherwise it would clash with row 4, whose name differs only in letter case.
  EXPECT_EQ(issues({HJson::array({1, "Archives", "backup.tar.gz"}), HJson::array({4, "Docs", "taken.PDF"}),
                    HJson::array({3, "Docs", "taken.pdf"})}),
            (HJson{issue(3, "An item already exists here.")}));
}

TEST_F(OrganizePlan, CollisionsAcrossLetterCaseOnlyAmongRowsThatPassed) {
  EXPECT_EQ(
      issues({HJson::array({3, "Docs", "Report.pdf"}), HJson::array({4, "docs", "report.PDF"})}),
      (HJson{issue(3, "Two files have the same destination."), issue(4, "Two files have the same destination.")}));
  // With three rows on one destination every one of them is reported, and the order stays that of
  // the request: 4, 3, 5.
  EXPECT_EQ(issues({HJson::array({4, "DOCS", "REPORT.PDF"}), HJson::array({3, "Docs", "Report.pdf"}),
                    HJson::array({5, "docs", "report.pdf"})}),
            (HJson{issue(4, "Two files have the same destination."), issue(3, "Two files have the same destination."),
                   issue(5, "Two files have the same destination.")}));
  // c.pdf renamed with another extension fails first and so collides with nothing.
  EXPECT_EQ(issues({HJson::array({5, "Docs", "Report.PDF"}), HJson::array({3, "Docs", "Report.pdf"})}),
            (HJson{issue(5, "Keep the original extension.")}));
  // Composed and decomposed é are different names.
  EXPECT_EQ(issues({HJson::array({3, "Docs", "R\xC3\xA9sum\xC3\xA9.pdf"}),
                    HJson::array({5, "Docs", "Re\xCC\x81sume\xCC\x81.pdf"})}),
            HJson::array());
  // Final sigma: ΟΔΟΣ lower-cases to οδος, as the name written with a final sigma does.
  EXPECT_EQ(
      issues({HJson::array({3, "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "x.pdf"}),
              HJson::array({5, "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82", "x.pdf"})}),
      (HJson{issue(3, "Two files have the same destination."), issue(5, "Two files have the same destination.")}));
}

TEST_F(OrganizePlan, ADeletedSourceFailsOnlyItsRow) {
  // The session keeps its listing, so the deletion does not shift the indices of the other files.
  fs::remove(t_.path("src/a.pdf"));
  h_->rebaseline();
  EXPECT_EQ(issues({HJson::array({3, "Docs", "a.pdf"}), HJson::array({0, "Pics", "Photo.JPG"}),
                    HJson::array({5, "Docs", "c2.pdf"})}),
            (HJson{issue(3, "Source changed or unavailable. Choose the folder again.")}));
}

TEST_F(OrganizePlan, AnExternalDestinationTakesFilesDirectly) {
  const std::string dest = canonical(t_.path("dest"));
  ASSERT_EQ(h_->destination(1, dest)["ok"], dest);
  // dest already holds an e.txt, while c.pdf is free there. The Docs folder exists only in the
  // source, and a folder still to be created is no obstacle.
  EXPECT_EQ(issues({HJson::array({6, "", "e.txt"}), HJson::array({5, "", "c.pdf"}), HJson::array({3, "Docs", "a.pdf"})},
                   dest),
            (HJson{issue(6, "An item already exists here.")}));
  // Without `external` the source is the base again, and an empty folder is refused there.
  EXPECT_EQ(issues(HJson::array({HJson::array({5, "", "c.pdf"})})),
            (HJson{issue(5, "Use a single visible file and folder name.")}));
}

}  // namespace
}  // namespace sorvane::testing
