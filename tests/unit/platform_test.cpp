/*
 * Checks the Linux platform layer against the real system: metadata, mounts and disks, paths,
 * opened and mapped files, clocks, memory, random bytes, temporary files, the desktop's opener and
 * threads. Most tests build a small TempTree, call one function and compare its result with what
 * lstat, flock, mincore or pthread report independently. Text formats such as the mount table are
 * fed in as strings, and a sysfs tree is imitated with folders and links. TmpdirSet and
 * EnvironmentSet change the environment of the whole process and restore it in their destructors,
 * so they have to outlive the calls that depend on them.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "platform/crash_capture.h"
#include "platform/drives.h"
#include "platform/files.h"
#include "platform/metadata.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/random.h"
#include "platform/reveal.h"
#include "platform/threads.h"
#include "support/temp_tree.h"

namespace sorvane::platform {
namespace {

using testing::names_in;
using testing::TempTree;

TEST(Attributes, MapsEachKindOfEntryWithoutFollowingLinks) {
  TempTree t;
  const auto file = t.file("a.txt", "hello");
  const auto ro = t.file("ro.txt", "x");
  // Without any write bit the file gains the read_only attribute next to archive, and it still
  // counts as a plain file.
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

  // Describes the link itself: had it been followed, the result would be the plain attributes of
  // a.txt.
  auto l = read_metadata(link);
  EXPECT_EQ(l->attributes, attr::reparse_point);
  EXPECT_EQ(l->reparse_tag, reparse_tag_symlink);
  EXPECT_NE(l->reparse_tag & reparse_tag_name_surrogate_bit, 0u);
  EXPECT_TRUE(is_link_or_placeholder(l->attributes));

  // A FIFO has no content that can be read like a file's, so it is reported as offline and falls
  // under the same test that keeps links and placeholders out.
  auto f = read_metadata(fifo);
  EXPECT_EQ(f->attributes, attr::offline);
  EXPECT_TRUE(is_link_or_placeholder(f->attributes));

  struct stat st;
  ASSERT_EQ(lstat(file.c_str(), &st), 0);
  EXPECT_EQ(m->file_index, st.st_ino);
  EXPECT_EQ(m->volume, st.st_dev);
}

// A listing that reads only what a walk looks at gives each kind of entry the same type bits,
// length, device, index and mount flag as a full read of it; a link, known from the listing
// alone, its bits and index.
TEST(Attributes, AWalksListingReadsTheFullReadsWalkFields) {
  TempTree t;
  t.file("a.txt", "hello");
  const auto ro = t.file("ro.bin", "xyz");
  chmod(ro.c_str(), 0444);
  t.folder("d");
  t.symlink("l", "a.txt");
  t.fifo("f");
  auto dir = native_file_system().open_directory(t.root());
  ASSERT_TRUE(dir);
  (*dir)->read_fields(ListingFields::walk);
  // Only these bits are compared: the walk's listing promises nothing about the others, such as
  // the read_only bit that ro.bin has in a full read.
  constexpr uint32_t walk_bits = attr::link_placeholder_or_dir;
  std::size_t seen = 0;
  // One entry object is reused for the whole listing; next_into() gives false at the end, which
  // stops the loop.
  for (DirEntry entry; (*dir)->next_into(entry).value();) {
    ASSERT_TRUE(entry.metadata) << entry.name;
    const Metadata& walked = *entry.metadata;
    const auto full = read_metadata(t.root() + "/" + entry.name);
    ASSERT_TRUE(full) << entry.name;
    EXPECT_EQ(walked.attributes & walk_bits, full->attributes & walk_bits) << entry.name;
    EXPECT_EQ(walked.reparse_tag, full->reparse_tag) << entry.name;
    EXPECT_EQ(walked.length, full->length) << entry.name;
    // For a link the listing alone does not tell the device, so the volume is compared only for
    // the other kinds.
    if (full->reparse_tag != reparse_tag_symlink) {
      EXPECT_EQ(walked.volume, full->volume) << entry.name;
    }
    EXPECT_EQ(walked.file_index, full->file_index) << entry.name;
    EXPECT_EQ(walked.mount_root, full->mount_root) << entry.name;
    ++seen;
  }
  // Two files, a folder, a link and a FIFO; the count guards against a loop that ended early and
  // compared nothing.
  EXPECT_EQ(seen, 5u);
}

TEST(Attributes, MissingEntryIsNotFoundWithOsText) {
  auto m = read_metadata("/nonexistent/entry");
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().kind, ErrorKind::not_found);
  EXPECT_EQ(m.error().text, "No such file or directory (os error 2)");
}

TEST(FileTimeConversion, EdgesOf1601And1970) {
  // A tick is 100 ns, counted from 1601, and 1970 lies 11644473600 seconds after that, which gives
  // 116444736000000000 ticks. For {1, 999999999} another 10000000 + 9999999 ticks are added, the
  // last 99 ns being cut off.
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
  // This time is 9999999 ticks, just under one second, before 1970. Cutting toward zero gives 0
  // where rounding down would give -1.
  EXPECT_EQ(unix_seconds(FileTime{116444735990000001ULL}), 0);  // cut toward zero
  EXPECT_EQ(unix_seconds(FileTime{0}), -11644473600);
  // One tick before 1970 already has no answer here, although unix_seconds() would cut it to 0.
  EXPECT_EQ(unix_seconds_since_1970(FileTime{116444735999999999ULL}), std::nullopt);
  EXPECT_EQ(unix_seconds_since_1970(FileTime{116444736000000000ULL}), 0);
}

TEST(MountTable, KeepsLocalBlockFileSystemsOnce) {
  // Entries without a local block device (proc, tmpfs, nfs4, overlay) drop out and the repeated
  // root is kept once. `\040` is the table's octal escape for a space and has to be decoded in the
  // mount point.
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

// A sysfs tree as the kernel lays it out: /sys/dev/block/M:m links to the device's folder, a
// partition's folder lies in its disk's and has no queue of its own.
TEST(DiskKind, ReadsTheQueueOfTheWholeDisk) {
  TempTree sys;
  struct Device {
    const char* number;
    const char* folder;
    const char* file;  // in the folder
    const char* text;
  };
  // The partitions 8:1 and 259:1 have no queue file and must take the answer from the disk's
  // folder above them. The loop device holds `on`, which is neither 0 nor 1, and so stays unknown.
  for (const Device d : {Device{"8:0", "devices/pci/block/sda", "queue/rotational", "1\n"},
                         Device{"8:1", "devices/pci/block/sda/sda1", "partition", "1\n"},
                         Device{"259:0", "devices/pci/nvme/block/nvme0n1", "queue/rotational", "0\n"},
                         Device{"259:1", "devices/pci/nvme/block/nvme0n1/nvme0n1p2", "partition", "2\n"},
                         Device{"253:0", "devices/virtual/block/dm-0", "queue/rotational", "1\n"},
                         Device{"7:0", "devices/virtual/block/loop0", "queue/rotational", "on\n"}}) {
    sys.file(std::string(d.folder) + "/" + d.file, d.text);
    sys.folder("dev/block");
    // The link is what the lookup starts from: following it to the real folder makes the parent of
    // a partition the folder of its disk.
    sys.symlink(std::string("dev/block/") + d.number, sys.path(d.folder));
  }
  struct Case {
    uint32_t major, minor;
    DiskKind kind;
  };
  for (const Case c :
       {Case{8, 0, DiskKind::rotational}, Case{8, 1, DiskKind::rotational}, Case{259, 0, DiskKind::solid_state},
        Case{259, 1, DiskKind::solid_state}, Case{253, 0, DiskKind::rotational}, Case{7, 0, DiskKind::unknown},
        Case{8, 16, DiskKind::unknown}}) {
    EXPECT_EQ(block_device_kind(sys.root(), c.major, c.minor), c.kind) << c.major << ":" << c.minor;
  }
}

TEST(DiskKind, MountOfAnAnonymousDeviceNamesItsSource) {
  // The source stands second after the lone hyphen. The number of optional fields before it
  // varies, none for 0:34 and two for 0:33, so it cannot be found by counting fields from the
  // start.
  const std::string mountinfo =
      "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
      "28 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
      "36 28 0:33 /@home /home rw,relatime shared:7 master:2 - btrfs /dev/mapper/my\\040disk rw,ssd\n"
      "37 28 0:34 / /var/lib/c rw - overlay overlay rw,lowerdir=/a\n";
  EXPECT_EQ(mount_source(mountinfo, 0, 33), "/dev/mapper/my disk");
  EXPECT_EQ(mount_source(mountinfo, 0, 34), "overlay");
  EXPECT_EQ(mount_source(mountinfo, 254, 0), "/dev/vda");
  EXPECT_EQ(mount_source(mountinfo, 0, 99), std::nullopt);
  // Neither a memory file system nor one without a source device has a disk to tell.
  EXPECT_EQ(disk_kind("/proc/self"), DiskKind::unknown);
  EXPECT_EQ(disk_kind("/no/such/path"), DiskKind::unknown);
}

TEST(Paths, JoinParentAndName) {
  // The root already ends in a slash, so none is added; likewise the parent of `/a` stays `/` and
  // does not become empty.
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
  // Refused although the target is a plain file that opens by its own name: the link itself is
  // what the check rejects.
  EXPECT_FALSE(open_user_file(t.symlink("l", file)));
  EXPECT_FALSE(open_user_file(t.fifo("f")));  // would block forever without O_NONBLOCK
  EXPECT_FALSE(open_user_file(t.folder("d")));
}

TEST(MappedFiles, MapsTheWholeFileAndRefusesWhatOpenRefuses) {
  TempTree t;
  std::string content(70000, '\0');
  // i * 7 repeats every 256 bytes and i / 256 shifts each such block, so neighbouring pages differ
  // and a page missing or in the wrong place would show. 70000 bytes is also no multiple of the
  // page size.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + i / 256);
  const auto file = t.file("dump", content);
  auto mapped = MappedFile::map(file);
  ASSERT_TRUE(mapped) << mapped.error().text;
  // After the move the new owner holds the mapping and the old object shows no bytes, so the
  // memory is not released twice.
  const MappedFile kept = std::move(mapped.value());
  EXPECT_TRUE(mapped->bytes().empty());  // moved from
  const auto bytes = kept.bytes();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()), content);

  // mmap refuses a length of zero, so an empty file needs its own path and has to come out as a
  // success with no bytes.
  auto empty = MappedFile::map(t.file("empty", ""));
  ASSERT_TRUE(empty) << empty.error().text;
  EXPECT_TRUE(empty->bytes().empty());

  auto missing = MappedFile::map(t.path("missing"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::not_found);
  EXPECT_FALSE(MappedFile::map(t.symlink("l", file)));
  EXPECT_FALSE(MappedFile::map(t.fifo("f")));  // refused without blocking
  EXPECT_FALSE(MappedFile::map(t.folder("d")));
}

// The walk's progress rests on the cheap clock reading the monotonic clock's time, never ahead
// of it, and advancing.
TEST(CheapClock, NeverAheadOfTheMonotonicClockAndAdvancing) {
  const auto first = platform::cheap_clock_now();
  for (int i = 0; i < 200; ++i) {
    // Two readings of the monotonic clock enclose the cheap one. It may lag, here by up to a
    // second, but must not pass the later reading.
    const auto before = std::chrono::steady_clock::now().time_since_epoch();
    const auto cheap = platform::cheap_clock_now();
    const auto after = std::chrono::steady_clock::now().time_since_epoch();
    ASSERT_LE(cheap, after);
    ASSERT_GE(cheap, before - std::chrono::seconds(1));  // the same clock, not another epoch
    // Over 200 rounds the sleeps add up to at least 40 ms, enough for a clock that moves in steps
    // of a few milliseconds to advance.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  EXPECT_GT(platform::cheap_clock_now(), first);
}

// A list about to be filled asks for its pages first: those wholly in the range are then
// resident, the memory around it is left alone, and what the range held stays.
TEST(PrepareForWriting, MakesTheRangesWholePagesResidentAndKeepsTheirContent) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t pages = 64;
  void* mapped = mmap(nullptr, pages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  auto* bytes = static_cast<unsigned char*>(mapped);
  // Asks the kernel which pages are in memory without touching them; the low bit of each byte
  // holds the answer.
  const auto resident = [&] {
    std::vector<unsigned char> in(pages);
    EXPECT_EQ(mincore(mapped, pages * page, in.data()), 0);
    std::vector<bool> answer;
    for (const unsigned char bit : in) answer.push_back((bit & 1) != 0);
    return answer;
  };
  // Fills page 10 beforehand, inside the range prepared below, so that lost or overwritten content
  // would be seen.
  for (std::size_t i = 0; i < page; ++i) bytes[10 * page + i] = static_cast<unsigned char>(i * 7 + 1);

  // The range runs from 100 bytes into page 3 to 40 * page + 7. Pages 3 and 40 are covered only in
  // part and have to stay untouched.
  platform::prepare_for_writing(bytes + 3 * page + 100, 37 * page - 93);  // pages 4 to 39 whole
  platform::prepare_for_writing(bytes + 50 * page + 1, page - 2);         // no whole page
  platform::prepare_for_writing(bytes + 60 * page, 0);
  // Taken before page 5 is read further down, because the test's own reading could bring a page
  // in.
  const std::vector<bool> after = resident();
  for (std::size_t p = 0; p < pages; ++p) EXPECT_EQ(after[p], (p >= 4 && p < 40) || p == 10) << "page " << p;
  for (std::size_t i = 0; i < page; ++i) ASSERT_EQ(bytes[10 * page + i], static_cast<unsigned char>(i * 7 + 1));
  EXPECT_EQ(bytes[5 * page], 0);
  munmap(mapped, pages * page);
}

TEST(RandomBytes, FillExactlyTheSpanAndDifferEachCall) {
  constexpr std::size_t guard = 16;
  // One MiB lies between two guards of 16 bytes set to AA. A request of that size may be answered
  // in pieces, so both a gap and a write past the end must be noticed.
  std::vector<uint8_t> buffer(guard + (1u << 20) + guard, 0);
  std::fill_n(buffer.begin(), guard, 0xAA);
  std::fill_n(buffer.end() - guard, guard, 0xAA);
  const std::span<uint8_t> inner(buffer.data() + guard, buffer.size() - 2 * guard);
  ASSERT_TRUE(random_bytes(inner));
  for (std::size_t i = 0; i < guard; ++i) {
    EXPECT_EQ(buffer[i], 0xAA) << i;
    EXPECT_EQ(buffer[buffer.size() - 1 - i], 0xAA) << i;
  }
  // About one byte in 256 is zero; a part left unfilled would show as a run of zeros.
  EXPECT_LT(std::count(inner.begin(), inner.end(), 0), static_cast<std::ptrdiff_t>(inner.size() / 128));
  EXPECT_FALSE(std::all_of(inner.end() - 32, inner.end(), [](uint8_t b) { return b == 0; }));

  std::array<uint8_t, 32> a{}, b{};
  ASSERT_TRUE(random_bytes(a));
  ASSERT_TRUE(random_bytes(b));
  EXPECT_NE(a, b);
  // An empty span is a success with nothing to do.
  EXPECT_TRUE(random_bytes(std::span<uint8_t>()));
}

// Sets $TMPDIR for the life of the object, then puts back what was there.
class TmpdirSet {
 public:
  explicit TmpdirSet(const std::string& folder) {
    // The old value is copied into a string, since the pointer from getenv need not stay good once
    // the variable is changed. An empty optional means the variable was not set, so the destructor
    // removes it again.
    if (const char* old = getenv("TMPDIR")) old_ = old;
    setenv("TMPDIR", folder.c_str(), 1);
  }
  ~TmpdirSet() { old_ ? setenv("TMPDIR", old_->c_str(), 1) : unsetenv("TMPDIR"); }
  // A copy would restore the variable a second time, at the end of its own life.
  TmpdirSet(const TmpdirSet&) = delete;
  TmpdirSet& operator=(const TmpdirSet&) = delete;

 private:
  std::optional<std::string> old_;
};

TEST(PrivateTempFolders, NewPrivateFolderOfThePrefixEachCall) {
  TempTree t;
  const TmpdirSet tmpdir(t.root());
  std::vector<std::string> made;
  for (int i = 0; i < 3; ++i) {
    auto folder = create_private_temp_folder("sorvane-test-");
    ASSERT_TRUE(folder) << folder.error().text;
    EXPECT_EQ(parent_path(*folder), t.root());
    const std::string name(file_name(*folder));
    EXPECT_TRUE(name.starts_with("sorvane-test-")) << name;
    // The prefix is followed by six more characters, 13 + 6 = 19 in all.
    EXPECT_EQ(name.size(), std::string_view("sorvane-test-").size() + 6) << name;
    struct stat st;
    ASSERT_EQ(lstat(folder->c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask 07777 covers the set-id and sticky bits too, so nothing beyond the owner's three
    // rights may be set.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    made.push_back(*folder);
  }
  std::sort(made.begin(), made.end());
  // Sorting brings equal names together; unique() returns the old end only when there were none.
  EXPECT_EQ(std::unique(made.begin(), made.end()), made.end());
  EXPECT_EQ(names_in(t.root()).size(), 3u);
}

TEST(PrivatePrograms, NewFileOnlyThisUserMayRun) {
  TempTree t;
  const std::string path = t.path("installer");
  ASSERT_TRUE(write_new_private_program(path, "program bytes"));
  EXPECT_EQ(testing::read_text(path), "program bytes");
  struct stat st;
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  // The file must be new: an existing one is refused and keeps its bytes, so a program already put
  // there is never overwritten.
  auto again = write_new_private_program(path, "other");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, ErrorKind::already_exists);
  EXPECT_EQ(testing::read_text(path), "program bytes");
  // A dangling link is not followed: its target is never created.
  EXPECT_FALSE(write_new_private_program(t.symlink("link", t.path("target")), "x"));
  EXPECT_TRUE(*nothing_named(t.path("target")));
  // No bytes to write is still a success and leaves an empty file.
  ASSERT_TRUE(write_new_private_program(t.path("empty"), ""));
  EXPECT_EQ(testing::read_text(t.path("empty")), "");
}

// A dump file is private, whole and locked while one owner holds it, through a move too, and
// gone once the last owner goes.
TEST(PrivateTempFiles, WrittenWholeLockedWhileHeldAndRemovedAtTheEnd) {
  TempTree t;
  const TmpdirSet tmpdir(t.root());
  std::string path;
  {
    auto written = write_private_temp_file("dump bytes", ".dmp");
    ASSERT_TRUE(written);
    // Moving takes over the file and its lock. Destroying the emptied source on the next line must
    // not delete the file, which the checks below still read.
    const PrivateTempFile held = std::move(*written);
    written.reset();
    path = held.path();
    EXPECT_EQ(parent_path(path), t.root());
    const std::string name(file_name(path));
    EXPECT_TRUE(name.starts_with("sorvane-crash-") && name.ends_with(".dmp")) << name;
    EXPECT_EQ(testing::read_text(path), "dump bytes");
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // A flock belongs to the opening and not to the process, so a second open of the same path is
    // refused the lock even within this process.
    const int other = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0) << "not locked";
    close(other);
  }
  EXPECT_TRUE(*nothing_named(path));
  EXPECT_TRUE(names_in(t.root()).empty());
}

// Sets or unsets environment variables for the life of the object, then puts back what was there.
class EnvironmentSet {
 public:
  // A null value means the variable is to be unset. Each old value is copied before the change,
  // and a variable that was absent is removed again at the end.
  EnvironmentSet(std::initializer_list<std::pair<const char*, const char*>> values) {
    for (const auto& [name, value] : values) {
      const char* old = getenv(name);
      old_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      value ? setenv(name, value, 1) : unsetenv(name);
    }
  }
  ~EnvironmentSet() {
    for (const auto& [name, old] : old_) old ? setenv(name.c_str(), old->c_str(), 1) : unsetenv(name.c_str());
  }
  EnvironmentSet(const EnvironmentSet&) = delete;
  EnvironmentSet& operator=(const EnvironmentSet&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> old_;
};

// Without a session bus to ask, the folder that holds the item goes to the desktop's opener as
// its one argument, and an opener that ends with a status other than 0 fails the call.
TEST(Reveal, WithoutABusTheOpenerGetsTheContainingFolder) {
  for (const int exit_code : {0, 3}) {
    SCOPED_TRACE(exit_code);
    TempTree t;
    const std::string item = t.file("shown/item.bin", "x");
    const std::string log = t.path("opener.log");
    const std::string opener = t.file("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + log + "'\nexit " +
                                                          std::to_string(exit_code) + "\n");
    ASSERT_EQ(chmod(opener.c_str(), 0755), 0);
    // The test's folder comes first, so its xdg-open is found before an installed one, and the
    // rest of the old PATH stays usable.
    const std::string path = t.path("bin") + ":" + (getenv("PATH") ? getenv("PATH") : "");
    const EnvironmentSet environment{
        {"PATH", path.c_str()}, {"DBUS_SESSION_BUS_ADDRESS", nullptr}, {"XDG_RUNTIME_DIR", nullptr}};
    const auto shown = show_in_file_manager(item);
    // The status decides the result, so the call has to wait for the opener to end; the log is
    // complete by then as well.
    EXPECT_EQ(static_cast<bool>(shown), exit_code == 0);
    EXPECT_EQ(testing::read_text(log), "1\n" + t.path("shown") + "\n");
  }
}

// One way of creating a temporary file. The move tests run with both, since a file without a name
// and one with a name have to behave alike once committed.
struct TempFileForm {
  const char* name;
  Result<TempFile> (*create)(const std::string& folder);
};
const TempFileForm temp_file_forms[] = {{"unnamed where possible", &TempFile::create_in},
                                        {"named", &TempFile::create_named_in}};

TEST(TempFiles, NoReplaceMoveKeepsAnExistingFile) {
  for (const auto& form : temp_file_forms) {
    SCOPED_TRACE(form.name);
    TempTree t;
    const auto target = t.file("card.vcf", "old");
    auto tmp = form.create(t.root());
    ASSERT_TRUE(tmp);
    ASSERT_TRUE(tmp->handle().write_all("new"));
    {
      // Owned in a block of its own: the failed commit leaves the file with its owner, whose
      // destructor then has to remove it before the folder is listed.
      TempFile owned = std::move(tmp.value());
      auto moved = owned.commit_no_replace(target);
      ASSERT_FALSE(moved);
      EXPECT_EQ(moved.error().kind, ErrorKind::already_exists);
      EXPECT_EQ(testing::read_text(target), "old");
    }
    EXPECT_EQ(names_in(t.root()), std::vector<std::string>{"card.vcf"});  // the failed one is gone
  }
}

TEST(TempFiles, ReplaceMoveNamesAndPrivateMode) {
  for (const auto& form : temp_file_forms) {
    SCOPED_TRACE(form.name);
    TempTree t;
    const auto target = t.file("scan.gz", "old");
    {
      auto tmp = form.create(t.root());
      ASSERT_TRUE(tmp);
      struct stat st;
      ASSERT_EQ(fstat(tmp->handle().fd(), &st), 0);
      // The private mode is there from the start, before any content is written.
      EXPECT_EQ(st.st_mode & 0777, 0600u);
      // Only the file system's lack of unnamed files gives the first form a name.
      const auto names = names_in(t.root());
      // An empty path means the file has no name yet, so the folder shows only the target. With a
      // name it has to follow the pattern that the sweep of stale files recognises.
      if (tmp->path().empty()) {
        EXPECT_EQ(names, std::vector<std::string>{"scan.gz"});
      } else {
        const std::string name = std::filesystem::path(tmp->path()).filename().string();
        EXPECT_TRUE(is_temp_file_name(name)) << name;
        EXPECT_EQ(names.size(), 2u);
      }
      ASSERT_TRUE(tmp->handle().write_all("new"));
      ASSERT_TRUE(tmp->commit_replace(target));
    }
    EXPECT_EQ(testing::read_text(target), "new");
    auto fresh = form.create(t.root());
    ASSERT_TRUE(fresh);
    // Committed without any write: the name is free this time, and an empty file is a valid
    // result.
    ASSERT_TRUE(fresh->commit_no_replace(t.path("new.vcf")));
    EXPECT_EQ(testing::read_text(t.path("new.vcf")), "");
    EXPECT_EQ(names_in(t.root()), (std::vector<std::string>{"new.vcf", "scan.gz"}));
  }
}

TEST(TempFiles, SweepRemovesOnlyStaleFilesOfOurPattern) {
  TempTree t;
  // The pattern is `.tmp` and exactly six letters or digits. The names to be kept miss it by one
  // point each: five or seven characters, a hyphen, text in front, or no leading dot.
  for (const char* name : {".tmpAb3xY9", ".tmp000000"}) t.file(name, "left by a killed save");
  const std::vector<std::string> kept_names = {".tmpAb3xY", ".tmpAb3xY90", ".tmpAb3-Y9", "x.tmpAb3xY9", "tmpAb3xY9a"};
  for (const auto& name : kept_names) t.file(name, "not ours");
  // The name fits the pattern, but this is a folder, and the sweep removes files only.
  t.folder(".tmpFOLDER");
  // Its name fits as well and its owner is still alive: the sweep has to tell a file in use from
  // one left behind.
  auto live = TempFile::create_named_in(t.root());
  ASSERT_TRUE(live);
  sweep_stale_temp_files(t.root());
  std::vector<std::string> expected = kept_names;
  expected.push_back(".tmpFOLDER");
  expected.push_back(std::filesystem::path(live->path()).filename().string());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(t.root()), expected);
}

TEST(MarkerFiles, PresenceIsTheSettingAndLinksAreNeverFollowed) {
  TempTree t;
  const std::string marker = t.path("marker");
  EXPECT_TRUE(*nothing_named(marker));
  ASSERT_TRUE(create_empty_file(marker));
  EXPECT_FALSE(*nothing_named(marker));
  t.file("full", "content");
  // On a file that already exists the call succeeds and cuts it to nothing.
  ASSERT_TRUE(create_empty_file(t.path("full")));
  EXPECT_EQ(testing::read_text(t.path("full")), "");
  ASSERT_TRUE(remove_file_if_present(marker));
  EXPECT_TRUE(*nothing_named(marker));
  EXPECT_TRUE(remove_file_if_present(marker));  // already gone

  const auto link = t.symlink("link", t.path("target"));  // dangling
  // The dangling link itself occupies the name, so the answer is "something is there" although its
  // target does not exist.
  EXPECT_FALSE(*nothing_named(link));
  EXPECT_FALSE(create_empty_file(link));
  EXPECT_TRUE(*nothing_named(t.path("target")));
  // A file where a folder should be: the OS cannot say, which is not "absent".
  EXPECT_FALSE(nothing_named(t.file("plain", "x") + "/marker"));
}

// The stack of the thread is the size asked (whole pages; sanitizer builds get four times as
// much), not the system's default, and the thread has ended once joined.
TEST(Threads, RunOnAStackOfTheAskedSize) {
  for (const std::size_t asked : {std::size_t{64} << 10, std::size_t{256} << 10, std::size_t{8} << 20}) {
    SCOPED_TRACE(asked);
    std::size_t stack = 0;
    std::atomic<bool> ran{false};
    auto thread = Thread::start(asked, [&] {
      pthread_attr_t attr;
      // An early return leaves `ran` false, so a stack size that could not be read fails the test
      // and does not pass as zero.
      if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
      pthread_attr_getstacksize(&attr, &stack);
      pthread_attr_destroy(&attr);
      ran = true;
    });
    ASSERT_TRUE(thread);
    // `stack` is a plain variable written by the other thread; only after the join may it be read
    // here.
    thread->join();
    EXPECT_TRUE(ran.load());
    EXPECT_GE(stack, asked);
    EXPECT_LE(stack, 4 * asked);
  }
}

TEST(RunWithStack, RunsTheWorkOnAThreadWithTheAskedStackAndWaits) {
  constexpr std::size_t eight_mib = 8 * 1024 * 1024;
  std::size_t stack = 0;
  bool other_thread = false;
  const pthread_t caller = pthread_self();
  // Captures locals by reference and sets them without locking, which is sound only because the
  // call returns after the work has ended.
  ASSERT_TRUE(run_with_stack(eight_mib, [&] {
    other_thread = !pthread_equal(pthread_self(), caller);
    pthread_attr_t attr;
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
  }));
  EXPECT_TRUE(other_thread);
  // Only a lower bound, as the real stack may be larger than asked.
  EXPECT_GE(stack, eight_mib);
}

}  // namespace
}  // namespace sorvane::platform
