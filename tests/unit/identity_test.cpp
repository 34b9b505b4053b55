// The guarded opener: which entries it refuses, and that the open itself can be neither
// redirected by a link nor stalled by a FIFO that slipped past the path checks.
#include "platform/identity.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "platform/identity_testing.h"
#include "support/fake_file_system.h"
#include "support/temp_tree.h"

namespace sorvane::platform {
namespace {

using testing::FakeFileSystem;
using testing::TempTree;

// Reports chosen paths as whatever the test says, so the open sees a state the checks did not:
// the moment after a file was swapped for a link or a FIFO.
class SwappedFileSystem final : public FileSystem {
 public:
  void pretend(const std::string& path, Metadata m) { fake_[path] = m; }
  Result<Metadata> metadata(const std::string& path) override {
    if (auto it = fake_.find(path); it != fake_.end()) return it->second;
    return native_file_system().metadata(path);
  }
  Result<std::unique_ptr<Directory>> open_directory(const std::string& path) override {
    return native_file_system().open_directory(path);
  }

 private:
  std::map<std::string, Metadata> fake_;
};

Metadata plain_file(uint64_t length, FileTime time) {
  Metadata m;
  m.attributes = attr::archive;
  m.length = length;
  m.last_write = time;
  return m;
}

Metadata plain_folder() {
  Metadata m;
  m.attributes = attr::directory;
  return m;
}

TEST(OpenEntry, OpensAPlainFileWithItsIdentity) {
  TempTree t;
  const auto path = t.file("d/a.txt", "hello");
  auto opened = open_entry(path, 5);
  ASSERT_TRUE(opened);
  const auto meta = read_metadata(path);
  EXPECT_EQ(opened->identity, (FileIdentity{meta->volume, meta->file_index, meta->last_write.ticks}));
  char buf[8];
  EXPECT_EQ(*opened->handle.read_full(buf, sizeof buf), 5u);
  EXPECT_EQ(handle_identity(opened->handle, 5), opened->identity);
  EXPECT_FALSE(handle_identity(opened->handle, 4));
}

TEST(OpenEntry, RefusesEveryPathThatIsNotAPlainFileOfTheLength) {
  TempTree t;
  const auto file = t.file("d/a.txt", "hello");
  t.symlink("linked", t.path("d"));
  t.symlink("d/link.txt", file);
  t.fifo("d/fifo");
  struct Case {
    std::string path;
    uint64_t length;
    bool opens;
  } cases[] = {
      {file, 5, true},
      {t.path("d/./a.txt"), 5, true},
      {t.path("d/../d/a.txt"), 5, false},  // ".." even though it names the file
      {"d/a.txt", 5, false},               // relative
      {file, 4, false},                    // length changed since the scan
      {t.path("linked/a.txt"), 5, false},  // a link above the file
      {t.path("d/link.txt"), 5, false},    // the file itself is a link
      {t.path("d/fifo"), 0, false},        // FIFO
      {t.path("d"), 0, false},             // folder
      {t.path("d/missing"), 0, false},
  };
  for (const auto& c : cases) EXPECT_EQ(open_entry(c.path, c.length).has_value(), c.opens) << c.path;
}

TEST(OpenEntry, RefusesFilesBelowPlaceholdersAndPlaceholdersThemselves) {
  TempTree t;
  const auto file = t.file("cloud/deep/a.txt", "hello");
  const auto other = t.file("plain/b.txt", "hello");
  FakeFileSystem fs;
  fs.add_attributes(t.path("cloud"), attr::recall_on_data_access);
  fs.add_attributes(other, attr::offline);
  EXPECT_FALSE(open_entry(file, 5, fs));
  EXPECT_FALSE(open_entry(other, 5, fs));
  fs.deny_metadata(t.path("plain"));
  EXPECT_FALSE(open_entry(t.file("plain/c.txt", "x"), 1, fs));
  EXPECT_TRUE(open_entry(t.file("ok/c.txt", "x"), 1, fs));
}

TEST(OpenEntry, HardLinksShareOneIdentity) {
  TempTree t;
  const auto a = t.file("a", "same");
  const auto b = t.path("b");
  ASSERT_EQ(link(a.c_str(), b.c_str()), 0);
  auto x = open_entry(a, 4), y = open_entry(b, 4);
  ASSERT_TRUE(x && y);
  EXPECT_EQ(x->identity, y->identity);
  EXPECT_TRUE(x->identity.same_file(y->identity));
}

TEST(OpenEntry, AFileRewrittenBetweenTheChecksAndTheOpenIsRefused) {
  TempTree t;
  const auto path = t.file("a", "hello");
  SwappedFileSystem fs;
  fs.pretend(path, plain_file(5, FileTime{12345}));  // the time the path check saw
  EXPECT_FALSE(open_entry(path, 5, fs));
}

// Both ways of opening: the kernel's link-refusing resolver and the per-component fallback.
class SafeOpen : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { detail::set_openat2_enabled(GetParam()); }
  void TearDown() override { detail::set_openat2_enabled(true); }
};

TEST_P(SafeOpen, AFifoSwappedInNeverBlocksAndIsRefused) {
  TempTree t;
  const auto fifo = t.fifo("f");
  SwappedFileSystem fs;
  fs.pretend(fifo, plain_file(0, FileTime{1}));
  // Without O_NONBLOCK this open would wait for a writer forever.
  EXPECT_FALSE(open_entry(fifo, 0, fs));
}

TEST_P(SafeOpen, ALinkSwappedInIsNotFollowed) {
  TempTree t;
  const auto target = t.file("real/a.txt", "hello");
  const auto meta = *read_metadata(target);
  t.symlink("final.txt", target);
  t.symlink("folder", t.path("real"));
  SwappedFileSystem fs;
  fs.pretend(t.path("final.txt"), plain_file(5, meta.last_write));
  fs.pretend(t.path("folder"), plain_folder());
  fs.pretend(t.path("folder/a.txt"), plain_file(5, meta.last_write));
  EXPECT_FALSE(open_entry(t.path("final.txt"), 5, fs));
  EXPECT_FALSE(open_entry(t.path("folder/a.txt"), 5, fs));
  EXPECT_TRUE(open_entry(target, 5, fs));
  EXPECT_TRUE(open_entry(t.path("real/./a.txt"), 5, fs));
}

INSTANTIATE_TEST_SUITE_P(Openat2AndFallback, SafeOpen, ::testing::Bool());

TEST(HandleIdentity, AnUnlinkedFileHasNone) {
  TempTree t;
  const auto path = t.file("a", "hello");
  auto opened = open_entry(path, 5);
  ASSERT_TRUE(opened);
  ASSERT_EQ(unlink(path.c_str()), 0);
  EXPECT_FALSE(handle_identity(opened->handle, 5));
}

TEST(HandleIdentity, ARewriteChangesTheTimeButNotTheFile) {
  TempTree t;
  const auto path = t.file("a", "hello");
  auto before = open_entry(path, 5);
  ASSERT_TRUE(before);
  struct timespec times[2] = {{0, UTIME_OMIT}, {1'000'000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  auto after = handle_identity(before->handle, 5);
  ASSERT_TRUE(after);
  EXPECT_NE(*after, before->identity);
  EXPECT_TRUE(after->same_file(before->identity));
}

}  // namespace
}  // namespace sorvane::platform
