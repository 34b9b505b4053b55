// The storage shortcuts over a current scan set in place, with backup folders on disk whose
// property lists are plistlib fixtures; the safe reading of one small file; the command.
#include "shortcuts/shortcuts.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "runtime/dispatch.h"
#include "scan/current_scan.h"
#include "shortcuts/backup_facts.h"
#include "shortcuts/shortcut_commands.h"
#include "support/backup_fixtures.h"
#include "support/fake_file_system.h"

namespace sorvane::shortcuts {
namespace {

using scan::Category;
using scan::ScanItem;

// The current scan the shortcuts are collected from.
scan::CurrentScan current;

// Reads a fixture as raw bytes in a string, which also carries the binary lists, since std::string
// may hold zero bytes.
std::string fixture(const std::string& name) {
  return testing::read_text(std::string(SORVANE_PLIST_FIXTURES) + "/" + name);
}

// The three property lists of the backup fixtures in `form` ("bin" or "xml").
testing::BackupLists backup_lists(const std::string& form) {
  // Both forms are to describe the same backup, so tests can swap one for the other and expect
  // equal facts.
  return {fixture("backup_info." + form), fixture("backup_manifest." + form), fixture("backup_status." + form)};
}

// Tests fill the tree with backup and add, then call publish to make those files the current scan.
// Collecting before that would see whatever the previous test left in the shared object.
class Shortcuts : public ::testing::Test, protected testing::BackupTree {
 protected:
  Shortcuts() : BackupTree(current) {}
  const std::string store = "Library/Application Support/MobileSync/Backup";
};

TEST_F(Shortcuts, WithoutAScanAsksForOne) {
  *current.root.lock() = std::nullopt;
  auto rows = collect_source_groups(current, "Documents");
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error().text, "Scan a folder first");
}

// The same backup is stored once in binary and once in XML. Comparing the whole JSON of both
// catches a difference in any answered fact, and the literal below then fixes what the facts are.
// Both have family 1 because they share one identity.
TEST_F(Shortcuts, BinaryAndXmlBackupsGiveTheSameFacts) {
  backup(store + "/binary", backup_lists("bin"));
  backup(store + "/xml", backup_lists("xml"));
  add(store + "/loose.txt", "x");
  publish();
  auto rows = collect_source_groups(current, "iOS backups");
  ASSERT_TRUE(rows) << rows.error().text;
  ASSERT_EQ(rows->size(), 3u);
  const SourceGroup& first = (*rows)[0];
  const SourceGroup& second = (*rows)[1];
  ASSERT_TRUE(first.backup && second.backup);
  // The XML files are the larger ones, so that backup comes first.
  EXPECT_EQ(first.path, tree.path(store + "/xml"));
  EXPECT_EQ(second.path, tree.path(store + "/binary"));
  EXPECT_EQ(dump_json(to_json(*first.backup)), dump_json(to_json(*second.backup)));
  EXPECT_EQ(dump_json(to_json(*first.backup)),
            R"({"family":1,"inferred":false,"ticket":null,"allocation":null,"sharing":null,"newer":null,)"
            R"("reason":null,"device":"Ana’s phone","model":"iPhone15,2","version":"17.1.2",)"
            R"("date":"2024-05-01T10:20:30Z","encrypted":true,"finished":true})");
  // The identity and manifest_read are not part of the JSON, so they need checks of their own.
  EXPECT_EQ(first.backup->identity, "00008110001a2b3c4d5e6f70");
  EXPECT_TRUE(first.backup->manifest_read);
  const SourceGroup& loose = (*rows)[2];
  // A loose file in the store makes a direct row whose backup is null, so it shows no device facts
  // although the store is a known place for backups.
  EXPECT_EQ(dump_json(to_json(loose)), R"({"path":")" + tree.path(store) +
                                           R"(","kind":"Apple device backups","bytes":1,"count":1,"direct":true,)"
                                           R"("backup":null})");
}

// The backup on disk must not show up under Documents, whose row has no facts. A category that
// does not exist is answered with an empty list, not an error.
TEST_F(Shortcuts, OtherCategoriesCarryNoFactsAndAnUnknownOneIsEmpty) {
  backup(store + "/binary", backup_lists("bin"));
  add("Docs/a.txt", "abc", Category::documents);
  publish();
  auto docs = collect_source_groups(current, "Documents");
  ASSERT_TRUE(docs);
  ASSERT_EQ(docs->size(), 1u);
  EXPECT_EQ((*docs)[0].path, tree.path("Docs"));
  EXPECT_FALSE((*docs)[0].backup);
  auto none = collect_source_groups(current, "Nothing at all");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

// Info.plist is broken in a different way in each case, down to a single missing last byte.
// Collecting must still succeed and return the row, with only the facts from that list missing.
TEST_F(Shortcuts, DamagedPropertyListsLeaveTheirFactsEmpty) {
  const std::string whole = fixture("backup_info.bin");
  const struct {
    const char* what;
    std::string info;
  } cases[] = {
      {"truncated", whole.substr(0, whole.size() - 1)},
      {"cut in half", whole.substr(0, whole.size() / 2)},
      {"cyclic", fixture("cycle_pair.bin")},
      {"nested too deeply", fixture("deep.xml")},
      {"too many values", fixture("laughs.bin")},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    // Without this the items of earlier cases would be published again and there would be more
    // than one row. The folder name is the case name, so the files on disk do not collide either.
    items.clear();
    const std::string folder = store + "/" + c.what;
    add(folder + "/Info.plist", c.info);
    add(folder + "/Status.plist", fixture("backup_status.bin"));
    publish();
    auto rows = collect_source_groups(current, "iOS backups");
    ASSERT_TRUE(rows) << c.what;
    ASSERT_EQ(rows->size(), 1u) << c.what;
    ASSERT_TRUE((*rows)[0].backup) << c.what;
    const BackupInfo& f = *(*rows)[0].backup;
    EXPECT_FALSE(f.identity || f.device || f.model || f.version || f.encrypted || f.family) << c.what;
    EXPECT_FALSE(f.manifest_read) << c.what;
    // The undamaged Status.plist still gives its facts.
    EXPECT_EQ(f.finished, true) << c.what;
    // This is the date in Status.plist. It is used because the preferred one in Info.plist cannot
    // be read.
    EXPECT_EQ(f.date, "2024-05-01T10:21:00Z") << c.what;
  }
}

// A metadata source that, on its first use, checks from another thread whether the item list's
// lock can be taken. The check's thread is kept, not joined, so a held lock fails the test
// instead of stopping it.
class LockProbe final : public platform::FileSystem {
 public:
  platform::Result<platform::Metadata> metadata(const std::string& path) override {
    // A future is valid only once it has been given a task, so this test is true on the first call
    // alone and later calls go straight to the real file system.
    if (!probe_.valid()) {
      // The async policy forces a second thread. A deferred task would not run during wait_for,
      // and locking on the calling thread could not show whether that same thread holds the lock.
      probe_ = std::async(std::launch::async, [] {
        auto items = current.items.lock();
        return true;
      });
      // If the lock is held, the wait ends after five seconds with free_ still false, and the
      // collecting goes on and can release it.
      free_ = probe_.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    }
    return platform::native_file_system().metadata(path);
  }
  platform::Result<std::unique_ptr<platform::Directory>> open_directory(const std::string& path) override {
    return platform::native_file_system().open_directory(path);
  }
  bool free_ = false;
  // The destructor of a future from std::async waits for its task. As a member it does so after
  // collecting has ended; as a local in metadata it would wait while the lock might still be held,
  // and the test would hang.
  std::future<bool> probe_;
};

TEST_F(Shortcuts, BackupFilesAreReadAfterTheItemListIsLetGo) {
  backup(store + "/binary", backup_lists("bin"));
  publish();
  LockProbe probe;
  auto rows = collect_source_groups(current, "iOS backups", probe);
  ASSERT_TRUE(rows);
  // free_ starts as false, so this holds only if metadata was asked for at least once and the lock
  // could be taken at that time.
  EXPECT_TRUE(probe.free_);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].backup->device, "Ana’s phone");
}

TEST_F(Shortcuts, SmallFilesAreReadOnlyWhenStillPlainLocalAndUnchanged) {
  const std::string good = fixture("backup_status.bin");
  const ScanItem plain = add("ok/Status.plist", good);
  // The unchanged file is readable, so the refusals below come from what each case changes and not
  // from the content.
  ASSERT_TRUE(read_small_file({plain.path.str(), plain.size, plain.logical}));

  testing::FakeFileSystem fake;
  tree.file("target/Status.plist", good);
  const std::string link = tree.symlink("linked.plist", tree.path("target/Status.plist"));
  tree.symlink("linked_folder", tree.path("target"));
  // Opening a FIFO to read normally blocks until a writer appears, and there is none here. It has
  // to be refused by its type, or the test would stop.
  const std::string fifo = tree.fifo("pipe/Status.plist");
  const std::string folder = tree.folder("folder/Status.plist");
  const ScanItem offline = add("offline/Status.plist", good);
  fake.add_attributes(offline.path.str(), platform::attr::offline);
  const ScanItem recalled = add("recalled/Status.plist", good);
  // The attribute is put on the parent folder and not on the file, so a check of the file alone
  // would miss it. The same goes for the folder whose metadata is denied below.
  fake.add_attributes(tree.path("recalled"), platform::attr::recall_on_open);
  const ScanItem hidden = add("hidden/Status.plist", good);
  fake.deny_metadata(tree.path("hidden"));
  const ScanItem garbage = add("garbage/Status.plist", "not a property list");
  const uint64_t n = good.size();
  // Each item is path, size and logical length. The length recorded by the scan must equal the
  // length found now, so both n + 1 and n - 1 are refused for the same intact file.
  const struct {
    const char* what;
    PlistItem item;
  } refused[] = {
      {"length changed", {plain.path.str(), n, n + 1}},
      {"length shorter", {plain.path.str(), n, n - 1}},
      {"missing", {tree.path("missing/Status.plist"), n, n}},
      {"a link", {link, n, n}},
      {"below a linked folder", {tree.path("linked_folder/Status.plist"), n, n}},
      {"a FIFO", {fifo, 0, 0}},
      {"a folder", {folder, 0, 0}},
      {"offline", {offline.path.str(), n, n}},
      {"below a placeholder folder", {recalled.path.str(), n, n}},
      {"below an unreadable folder", {hidden.path.str(), n, n}},
      {"no property list", {garbage.path.str(), garbage.size, garbage.logical}},
      {"longer than the limit", {plain.path.str(), n, small_file_limit + 1}},
  };
  for (const auto& c : refused) EXPECT_FALSE(read_small_file(c.item, fake)) << c.what;
  // The plain file is still accepted through the same fake, which shows that the fake does not
  // refuse files on its own.
  EXPECT_TRUE(read_small_file({plain.path.str(), n, n}, fake));
}

TEST_F(Shortcuts, TheSizeLimitIsThirtyTwoMebibytes) {
  // White space after the end tag keeps an XML plist valid, so the padding shows the limit alone.
  std::string padded = fixture("backup_status.xml");
  // Resizing fills the file with spaces up to exactly the limit, which is still accepted. One more
  // space is then refused, so the limit itself is inside the allowed range.
  padded.resize(small_file_limit, ' ');
  const std::string at_limit = tree.file("limit/Status.plist", padded);
  EXPECT_TRUE(read_small_file({at_limit, padded.size(), padded.size()}));
  padded.push_back(' ');
  const std::string past = tree.file("past/Status.plist", padded);
  EXPECT_FALSE(read_small_file({past, padded.size(), padded.size()}));
}

// Sends the command through a real dispatcher and waits up to 30 seconds. The promise is shared
// with the callback, so an answer that comes after the timeout does not write to a destroyed
// object.
Answer call(const Json& args) {
  static platform::ScriptedDialogs dialogs;
  static OperationFlags flags;
  static Dispatcher dispatcher(commands(current), dialogs, flags);
  auto promise = std::make_shared<std::promise<Answer>>();
  auto future = promise->get_future();
  EXPECT_TRUE(dispatcher.invoke("category_groups", args, [promise](Answer a) { promise->set_value(std::move(a)); }));
  if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return Answer::fail("no answer");
  return future.get();
}

// The two files lie in one folder and make a single row with 3 + 2 = 5 bytes and a count of 2.
TEST_F(Shortcuts, TheCommandDecodesItsCategoryAndAnswersRows) {
  add("Docs/a.txt", "abc", Category::documents);
  add("Docs/b.txt", "de", Category::documents);
  publish();
  const Answer ok = call({{"category", "Documents"}});
  ASSERT_TRUE(ok.is_ok()) << ok.error();
  EXPECT_EQ(dump_json(ok.value()), R"([{"path":")" + tree.path("Docs") +
                                       R"(","kind":"Folder","bytes":5,"count":2,"direct":true,"backup":null}])");
  // A missing key and a null value are told apart: the first names the required key, the second
  // reports the type it found.
  const struct {
    Json args;
    const char* error;
  } bad[] = {
      {Json::object(),
       "invalid args `category` for command `category_groups`: command category_groups missing required key category"},
      {{{"category", 5}},
       "invalid args `category` for command `category_groups`: invalid type: integer `5`, expected a string"},
      {{{"category", nullptr}},
       "invalid args `category` for command `category_groups`: invalid type: null, expected a string"},
  };
  for (const auto& c : bad) {
    const Answer a = call(c.args);
    ASSERT_FALSE(a.is_ok());
    EXPECT_EQ(a.error(), c.error);
  }
  *current.root.lock() = std::nullopt;
  // With valid arguments the error of the collecting itself comes through unchanged, without the
  // "invalid args" prefix.
  const Answer no_scan = call({{"category", "Documents"}});
  ASSERT_FALSE(no_scan.is_ok());
  EXPECT_EQ(no_scan.error(), "Scan a folder first");
}

}  // namespace
}  // namespace sorvane::shortcuts
