#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/drives.h"
#include "platform/files.h"
#include "platform/metadata.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "support/temp_tree.h"

namespace sorvane::platform {
namespace {

using testing::TempTree;

TEST(Attributes, MapsEachKindOfEntryWithoutFollowingLinks) {
  TempTree t;
  const auto file = t.file("a.txt", "hello");
  const auto ro = t.file("ro.txt", "x");
  chmod(ro.c_str(), 0444);
  const auto dir = t.folder("d");
  const auto link = t.symlink("l", file);
  const auto fifo = t.fifo("f");

  auto m = read_metadata(file);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->attributes, attr::archive);
  EXPECT_EQ(m->length, 5u);
  EXPECT_TRUE(is_plain_file(m->attributes));

  EXPECT_EQ(read_metadata(ro)->attributes, attr::archive | attr::read_only);
  EXPECT_TRUE(is_plain_folder(read_metadata(dir)->attributes));

  auto l = read_metadata(link);
  EXPECT_EQ(l->attributes, attr::reparse_point);
  EXPECT_EQ(l->reparse_tag, reparse_tag_symlink);
  EXPECT_NE(l->reparse_tag & reparse_tag_name_surrogate_bit, 0u);
  EXPECT_TRUE(is_link_or_placeholder(l->attributes));

  auto f = read_metadata(fifo);
  EXPECT_EQ(f->attributes, attr::offline);
  EXPECT_TRUE(is_link_or_placeholder(f->attributes));

  struct stat st;
  ASSERT_EQ(lstat(file.c_str(), &st), 0);
  EXPECT_EQ(m->file_index, st.st_ino);
  EXPECT_EQ(m->volume, st.st_dev);
}

TEST(Attributes, MissingEntryIsNotFoundWithOsText) {
  auto m = read_metadata("/nonexistent/entry");
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().kind, ErrorKind::not_found);
  EXPECT_EQ(m.error().text, "No such file or directory (os error 2)");
}

TEST(FileTimeConversion, EdgesOf1601And1970) {
  struct Case {
    int64_t seconds;
    uint32_t nanos;
    uint64_t ticks;
  } cases[] = {
      {0, 0, 116444736000000000ULL},
      {0, 100, 116444736000000001ULL},
      {-11644473600, 0, 0},
      {-11644473601, 0, 0},  // before 1601: clamped to the FILETIME epoch
      {1, 999'999'999, 116444736019999999ULL},
  };
  for (const auto& c : cases) EXPECT_EQ(filetime_from_unix(c.seconds, c.nanos).ticks, c.ticks) << c.seconds;

  EXPECT_EQ(unix_seconds(FileTime{116444736000000000ULL}), 0);
  EXPECT_EQ(unix_seconds(FileTime{116444736019999999ULL}), 1);
  EXPECT_EQ(unix_seconds(FileTime{116444735990000001ULL}), 0);  // cut toward zero
  EXPECT_EQ(unix_seconds(FileTime{0}), -11644473600);
  EXPECT_EQ(unix_seconds_since_1970(FileTime{116444735999999999ULL}), std::nullopt);
  EXPECT_EQ(unix_seconds_since_1970(FileTime{116444736000000000ULL}), 0);
}

TEST(MountTable, KeepsLocalBlockFileSystemsOnce) {
  const auto mounts = parse_mount_table(
      "proc /proc proc rw 0 0\n"
      "/dev/vda / ext4 rw 0 0\n"
      "tmpfs /tmp tmpfs rw 0 0\n"
      "server:/x /mnt/nfs nfs4 rw 0 0\n"
      "/dev/vdb1 /mnt/my\\040data xfs rw 0 0\n"
      "/dev/vda / ext4 rw 0 0\n"
      "overlay /var/lib/x overlay rw 0 0\n");
  EXPECT_EQ(fixed_mount_points(mounts), (std::vector<std::string>{"/", "/mnt/my data"}));
}

TEST(Paths, JoinParentAndName) {
  EXPECT_EQ(join_path("/", "a"), "/a");
  EXPECT_EQ(join_path("/x", "a"), "/x/a");
  EXPECT_EQ(parent_path("/x/a"), "/x");
  EXPECT_EQ(parent_path("/a"), "/");
  EXPECT_EQ(file_name("/x/a.txt"), "a.txt");
}

TEST(Paths, LocalDataFolderFollowsXdgThenHome) {
  const char* old_home = getenv("HOME");
  const char* old_xdg = getenv("XDG_DATA_HOME");
  setenv("HOME", "/home/u", 1);
  setenv("XDG_DATA_HOME", "/data", 1);
  EXPECT_EQ(app_local_data_folder(), "/data/com.keldrith.sorvaneai");
  setenv("XDG_DATA_HOME", "relative", 1);  // not absolute: ignored
  EXPECT_EQ(app_local_data_folder(), "/home/u/.local/share/com.keldrith.sorvaneai");
  old_home ? setenv("HOME", old_home, 1) : unsetenv("HOME");
  old_xdg ? setenv("XDG_DATA_HOME", old_xdg, 1) : unsetenv("XDG_DATA_HOME");
}

TEST(SafeOpen, RefusesLinksAndFifosWithoutBlocking) {
  TempTree t;
  const auto file = t.file("a", "abc");
  EXPECT_TRUE(open_user_file(file));
  EXPECT_FALSE(open_user_file(t.symlink("l", file)));
  EXPECT_FALSE(open_user_file(t.fifo("f")));  // would block forever without O_NONBLOCK
  EXPECT_FALSE(open_user_file(t.folder("d")));
}

TEST(TempFiles, NoReplaceMoveKeepsAnExistingFile) {
  TempTree t;
  const auto target = t.file("card.vcf", "old");
  auto tmp = TempFile::create_in(t.root(), "card");
  ASSERT_TRUE(tmp);
  const std::string tmp_path = tmp->path();
  ASSERT_TRUE(tmp->handle().write_all("new"));
  {
    TempFile owned = std::move(tmp.value());
    auto moved = owned.commit_no_replace(target);
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().kind, ErrorKind::already_exists);
    EXPECT_EQ(testing::read_text(target), "old");
  }
  EXPECT_NE(access(tmp_path.c_str(), F_OK), 0);  // the failed one is removed on destruction
}

TEST(TempFiles, ReplaceMoveAndPrivateMode) {
  TempTree t;
  const auto target = t.file("scan.gz", "old");
  {
    auto tmp = TempFile::create_in(t.root(), "scan");
    ASSERT_TRUE(tmp);
    struct stat st;
    ASSERT_EQ(stat(tmp->path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_TRUE(tmp->handle().write_all("new"));
    ASSERT_TRUE(tmp->commit_replace(target));
  }
  EXPECT_EQ(testing::read_text(target), "new");
  auto fresh = TempFile::create_in(t.root(), "x");
  ASSERT_TRUE(fresh);
  ASSERT_TRUE(fresh->commit_no_replace(t.path("new.vcf")));
  EXPECT_EQ(testing::read_text(t.path("new.vcf")), "");
}

TEST(MarkerFiles, PresenceIsTheSettingAndLinksAreNeverFollowed) {
  TempTree t;
  const std::string marker = t.path("marker");
  EXPECT_TRUE(*nothing_named(marker));
  ASSERT_TRUE(create_empty_file(marker));
  EXPECT_FALSE(*nothing_named(marker));
  t.file("full", "content");
  ASSERT_TRUE(create_empty_file(t.path("full")));
  EXPECT_EQ(testing::read_text(t.path("full")), "");
  ASSERT_TRUE(remove_file_if_present(marker));
  EXPECT_TRUE(*nothing_named(marker));
  EXPECT_TRUE(remove_file_if_present(marker));  // already gone

  const auto link = t.symlink("link", t.path("target"));  // dangling
  EXPECT_FALSE(*nothing_named(link));
  EXPECT_FALSE(create_empty_file(link));
  EXPECT_TRUE(*nothing_named(t.path("target")));
  // A file where a folder should be: the OS cannot say, which is not "absent".
  EXPECT_FALSE(nothing_named(t.file("plain", "x") + "/marker"));
}

TEST(RunWithStack, RunsTheWorkOnAThreadWithTheAskedStackAndWaits) {
  constexpr std::size_t eight_mib = 8 * 1024 * 1024;
  std::size_t stack = 0;
  bool other_thread = false;
  const pthread_t caller = pthread_self();
  ASSERT_TRUE(run_with_stack(eight_mib, [&] {
    other_thread = !pthread_equal(pthread_self(), caller);
    pthread_attr_t attr;
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
  }));
  EXPECT_TRUE(other_thread);
  EXPECT_GE(stack, eight_mib);
}

}  // namespace
}  // namespace sorvane::platform
