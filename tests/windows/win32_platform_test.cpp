// The Win32 platform layer on a real file system (under Wine in CI): metadata in the attribute
// model, listings, canonical paths, drives, known folders, moves into place, the guarded opener
// and SHA-256, with Windows paths throughout.
#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <map>

#include "platform/drives.h"
#include "platform/files.h"
#include "platform/identity.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/sha256.h"
#include "platform/win32/wide.h"
#include "scan/walk.h"
#include "support/fake_file_system.h"
#include "support/temp_tree.h"

namespace sorvane::platform {
namespace {

using testing::names_in;
using testing::TempTree;

// The fixture's path in the classic form: its root without the extended-length prefix, so
// the platform resolves "." and ".." in it.
std::string classic(const TempTree& t, std::string_view relative) {
  // The extended-length prefix is four characters long, so "\\?\C:\t" becomes "C:\t"; a path
  // without it comes back unchanged.
  std::string p = t.path(relative);
  return p.starts_with("\\\\?\\") ? p.substr(4) : p;
}

// Checks one file and its folder side by side: they share a volume but differ in file index, and a
// folder's length counts as 0. A missing name must give a typed error that also carries the
// system's code in its text.
TEST(Win32Metadata, FilesAndFoldersInTheAttributeModel) {
  TempTree t;
  const std::string file = t.file("sub\\a.bin", "12345");
  const std::string folder = t.path("sub");
  auto f = read_metadata(file);
  auto d = read_metadata(folder);
  ASSERT_TRUE(f) << f.error().text;
  ASSERT_TRUE(d) << d.error().text;
  EXPECT_TRUE(is_plain_file(f->attributes));
  EXPECT_TRUE(is_plain_folder(d->attributes));
  EXPECT_EQ(f->length, 5u);
  EXPECT_EQ(d->length, 0u);
  EXPECT_NE(f->file_index, 0u);
  EXPECT_NE(f->file_index, d->file_index);
  EXPECT_EQ(f->volume, d->volume);
  EXPECT_EQ(f->reparse_tag, 0u);
  // Written a moment ago: the file time converts to about now.
  const int64_t now = unix_seconds(filetime_from_unix(time(nullptr), 0));
  // Both times pass through the same conversion to seconds. The ten minutes of slack allow for a
  // file system clock that differs from the system's, while a wrong epoch or unit would be off by
  // far more.
  EXPECT_LE(std::abs(unix_seconds(f->last_write) - now), 600);
  ASSERT_TRUE(f->creation.has_value());

  auto missing = read_metadata(t.path("nothing"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::not_found);
  EXPECT_NE(missing.error().text.find("(os error 2)"), std::string::npos) << missing.error().text;
}

// A directory entry carries metadata of its own, taken without opening the file. This test holds
// it against what read_metadata says of each path, field by field, so that code may use either
// source.
TEST(Win32Metadata, ListingAgreesWithTheEntriesOwnMetadata) {
  TempTree t;
  // The name mixes two-byte sequences with a four-byte one, which takes a surrogate pair in
  // UTF-16, so the listing must convert both kinds to be found again under the same key.
  const std::string unicode = "\xC3\xA9t\xC3\xA9 \xCE\xA3\xCE\x91\xCE\xA3 \xF0\x9F\x93\x81.txt";
  t.file(unicode, "abc");
  t.sized_file("big.dat", 70000);
  t.folder("inner");
  auto dir = native_file_system().open_directory(t.root());
  ASSERT_TRUE(dir) << dir.error().text;
  auto self = read_metadata(t.root());
  ASSERT_TRUE(self);
  // The open folder is known by its volume and file index, the same pair that read_metadata gives
  // for its path.
  EXPECT_EQ((*dir)->identity(), (FolderKey{self->volume, self->file_index}));
  std::map<std::string, Metadata> listed;
  for (;;) {
    // The result has three states: an error, a value holding nothing at the end of the listing,
    // and a value holding an entry. The first check must come before the second, which reads the
    // value.
    auto next = (*dir)->next();
    ASSERT_TRUE(next) << next.error().text;
    if (!next->has_value()) break;
    ASSERT_TRUE((*next)->metadata);
    listed[(*next)->name] = *(*next)->metadata;
  }
  // Exactly the three names made above: "." and ".." must not come through as entries.
  ASSERT_EQ(listed.size(), 3u);
  for (const auto& [name, m] : listed) {
    auto own = read_metadata(join_path(t.root(), name));
    ASSERT_TRUE(own) << name;
    EXPECT_EQ(m.attributes, own->attributes) << name;
    EXPECT_EQ(m.length, own->length) << name;
    EXPECT_EQ(m.file_index, own->file_index) << name;
    EXPECT_EQ(m.volume, own->volume) << name;
    EXPECT_EQ(m.last_write, own->last_write) << name;
  }
  EXPECT_EQ(listed.at(unicode).length, 3u);
  EXPECT_EQ(listed.at("big.dat").length, 70000u);
  EXPECT_TRUE(is_plain_folder(listed.at("inner").attributes));

  auto not_a_folder = native_file_system().open_directory(join_path(t.root(), "big.dat"));
  EXPECT_FALSE(not_a_folder);
}

TEST(Win32Metadata, LinksAndJunctionsAreReparsePointsThatAreNotWalked) {
  TempTree t;
  const std::string target = t.file("target.txt", "data");
  const std::string link = t.path("link.txt");
  // Wine answers success and makes nothing: the link is then not there to be read.
  if (!CreateSymbolicLinkW(win32::widen(link).c_str(), win32::widen(target).c_str(),
                           SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) ||
      GetFileAttributesW(win32::widen(link).c_str()) == INVALID_FILE_ATTRIBUTES)
    GTEST_SKIP() << "this system cannot create symbolic links, so reparse points cannot be shown";
  auto m = read_metadata(link);
  ASSERT_TRUE(m) << m.error().text;
  EXPECT_TRUE(is_link_or_placeholder(m->attributes));
  // The name surrogate bit in a reparse tag says that the point stands for another named file or
  // folder, as a symbolic link does.
  EXPECT_NE(m->reparse_tag & reparse_tag_name_surrogate_bit, 0u);
  auto walked = scan::walk_storage_in_listing_order(t.root(), std::nullopt, scan::no_progress());
  ASSERT_TRUE(walked);
  // The walk gives the target once, under its own path. Following the link as well would count the
  // same four bytes twice.
  ASSERT_EQ(walked->items.size(), 1u);
  EXPECT_EQ(walked->items[0].path, target);
  // Refused although 4 is the true length of the target, so the refusal comes from the link and
  // not from a length that differs.
  EXPECT_FALSE(open_entry(link, 4));
}

TEST(Win32Walk, MeasuresARealTreeWithBackslashPaths) {
  TempTree t;
  t.file("Docs\\Report.PDF", std::string(300, 'r'));
  t.file("Docs\\Deep\\er\\clip.mp4", std::string(1000, 'v'));
  // The empty file is missing from the expected items, and the error count must stay 0: the walk
  // passes over it without treating it as a failure.
  t.file("empty.txt", "");
  auto walked = scan::walk_storage_in_listing_order(t.root(), std::nullopt, scan::no_progress());
  ASSERT_TRUE(walked) << walked.error().text;
  std::map<std::string, std::pair<uint64_t, scan::Category>> items;
  // Keyed by path, so the comparison does not depend on the order of the walk. The upper-case
  // ".PDF" also shows that the category ignores the case of the extension.
  for (const auto& item : walked->items) items[item.path.str()] = {item.logical, item.cat};
  const std::map<std::string, std::pair<uint64_t, scan::Category>> expected{
      {t.root() + "\\Docs\\Report.PDF", {300, scan::Category::documents}},
      {t.root() + "\\Docs\\Deep\\er\\clip.mp4", {1000, scan::Category::movies_video}},
  };
  EXPECT_EQ(items, expected);
  EXPECT_EQ(walked->errors, 0u);
}

TEST(Win32Text, NamesRoundTripBetweenUtf8AndUtf16) {
  // Each row is checked in both directions, so widening and narrowing must undo each other. The
  // third row turns one four-byte sequence into two UTF-16 units, while the lone surrogate 0xD800
  // must keep its three bytes, which strict UTF-8 would refuse.
  const struct {
    std::string utf8;
    std::wstring utf16;
  } both_ways[] = {
      {"plain.txt", L"plain.txt"},
      {"\xC3\xA9t\xC3\xA9", L"\u00e9t\u00e9"},
      {"\xF0\x9F\x93\x81", L"\xD83D\xDCC1"},
      // A lone surrogate, which Windows names may hold, in its three-byte form.
      {"a\xED\xA0\x80z", std::wstring{L'a', static_cast<wchar_t>(0xD800), L'z'}},
      {"", L""},
  };
  for (const auto& c : both_ways) {
    EXPECT_EQ(win32::widen(c.utf8), c.utf16) << c.utf8;
    EXPECT_EQ(win32::narrow(c.utf16), c.utf8) << c.utf8;
  }
  // Bytes that start no sequence become U+FFFD one by one.
  EXPECT_EQ(win32::widen("a\xFF\xC3"),
            (std::wstring{L'a', static_cast<wchar_t>(0xFFFD), static_cast<wchar_t>(0xFFFD)}));
}

TEST(Win32Text, LongPathsTakeTheExtendedLengthForm) {
  const std::string long_name(300, 'n');
  // A short path stays in its classic form, without the prefix.
  EXPECT_EQ(win32::native_path("C:\\short\\f.txt"), L"C:\\short\\f.txt");
  // The prefix turns off the system's own path parsing, so the "/" must become a backslash before
  // it is added. A network path takes the UNC form in place of its two leading backslashes, and a
  // path that already has the prefix must not get a second one.
  EXPECT_EQ(win32::native_path("C:\\a/" + long_name), L"\\\\?\\C:\\a\\" + win32::widen(long_name));
  EXPECT_EQ(win32::native_path("\\\\srv\\share\\" + long_name), L"\\\\?\\UNC\\srv\\share\\" + win32::widen(long_name));
  const std::string extended = "\\\\?\\C:\\" + long_name;
  EXPECT_EQ(win32::native_path(extended), win32::widen(extended));

  // A file deeper than the classic limit is made, read and listed through these forms.
  TempTree t;
  std::string deep = t.root();
  // Four names of 80 characters, each with a separator, add 324 characters to the root, which is
  // past the limit of 260 whatever the root's length. Each level is made before the next, as its
  // parent has to exist.
  for (int i = 0; i < 4; ++i) {
    deep = join_path(deep, std::string(80, static_cast<char>('a' + i)));
    ASSERT_TRUE(ensure_private_folder(deep)) << deep.size();
  }
  const std::string file = join_path(deep, "f.bin");
  {
    auto temp = TempFile::create_in(deep);
    ASSERT_TRUE(temp) << temp.error().text;
    ASSERT_TRUE(temp->handle().write_all("deep"));
    ASSERT_TRUE(temp->commit_replace(file));
  }
  // Guards the test itself: with a shorter path the checks below would pass without using the long
  // form at all.
  ASSERT_GT(file.size(), static_cast<std::size_t>(MAX_PATH));
  EXPECT_EQ(read_metadata(file).value().length, 4u);
  EXPECT_TRUE(open_entry(file, 4));
  auto walked = scan::walk_storage_in_listing_order(t.root(), std::nullopt, scan::no_progress());
  ASSERT_TRUE(walked);
  ASSERT_EQ(walked->items.size(), 1u);
  // The walk must report the same spelling that join_path built, since the path is compared as
  // text.
  EXPECT_EQ(walked->items[0].path, file);
}

TEST(Win32Errors, SystemErrorsKeepTheirCodeAndKind) {
  // Two different codes lead to not_found, as Windows tells a missing file from a missing folder
  // on the way. A code without a kind of its own becomes other.
  const struct {
    DWORD code;
    ErrorKind kind;
  } cases[] = {
      {ERROR_FILE_NOT_FOUND, ErrorKind::not_found},      {ERROR_PATH_NOT_FOUND, ErrorKind::not_found},
      {ERROR_ACCESS_DENIED, ErrorKind::access_denied},   {ERROR_SHARING_VIOLATION, ErrorKind::in_use},
      {ERROR_ALREADY_EXISTS, ErrorKind::already_exists}, {ERROR_INVALID_NAME, ErrorKind::invalid_input},
      {ERROR_NOT_SUPPORTED, ErrorKind::other},
  };
  for (const auto& c : cases) {
    const Error e = win32::win_error(c.code);
    EXPECT_EQ(e.kind, c.kind) << c.code;
    EXPECT_EQ(e.os_code, static_cast<int>(c.code));
    // The number stays in the text as well as in os_code, so a message that is only logged still
    // names the exact error: code 5 ends in " (os error 5)".
    EXPECT_TRUE(e.text.ends_with(" (os error " + std::to_string(c.code) + ")")) << e.text;
    EXPECT_GT(e.text.size(), std::string(" (os error )").size() + 2) << "the system's own words come first";
  }
}

TEST(Win32Paths, DriveRootsStayWhole) {
  // The parent of "C:\a" keeps its backslash, because "C:" alone means the current folder on that
  // drive. A drive root has neither parent nor name, which gives a climb through the parents its
  // end, and the share itself is the top of a network path.
  const struct {
    std::string path, parent, name;
  } cases[] = {
      {"C:\\a", "C:\\", "a"},
      {"C:\\a\\b.txt", "C:\\a", "b.txt"},
      {"C:\\", "", ""},
      {"\\\\?\\C:\\a", "\\\\?\\C:\\", "a"},
      {"\\\\server\\share\\x", "\\\\server\\share", "x"},
      {"name", "", "name"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parent_path(c.path), c.parent) << c.path;
    EXPECT_EQ(file_name(c.path), c.name) << c.path;
  }
  // The root already ends in a separator, so none is added; "C:\a" gets one.
  EXPECT_EQ(join_path("C:\\", "x"), "C:\\x");
  EXPECT_EQ(join_path("C:\\a", "x"), "C:\\a\\x");
  EXPECT_EQ(path_separator, '\\');
}

TEST(Win32Paths, CanonicalPathsTakeTheExtendedLengthForm) {
  TempTree t;
  t.file("one\\two\\f.txt", "x");
  // The classic form is needed here: under the extended-length prefix the system would take "."
  // and ".." as plain names. The path steps into "two", out and in again, and must come out as
  // one\two.
  auto canonical = canonicalize(classic(t, "one\\.\\two\\..\\two"));
  ASSERT_TRUE(canonical) << canonical.error().text;
  EXPECT_TRUE(canonical->starts_with("\\\\?\\")) << *canonical;
  EXPECT_TRUE(canonical->ends_with("\\one\\two")) << *canonical;
  // The canonical form names the same folder.
  auto a = read_metadata(*canonical);
  auto b = read_metadata(t.path("one\\two"));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->file_index, b->file_index);
  // Canonicalizing asks the file system, so a path that names nothing is an error and not a tidied
  // string.
  EXPECT_FALSE(canonicalize(t.path("one\\missing")));
}

TEST(Win32Paths, KnownFoldersAndTheLocalDataFolder) {
  auto profile = profile_folder();
  ASSERT_TRUE(profile.has_value());
  auto m = read_metadata(*profile);
  ASSERT_TRUE(m) << *profile;
  EXPECT_TRUE(m->is_directory());
  auto data = app_local_data_folder();
  ASSERT_TRUE(data.has_value());
  EXPECT_TRUE(data->ends_with("\\com.keldrith.sorvaneai")) << *data;
  // A colon in second place means that the path starts with a drive letter, thus in the classic
  // form without the prefix.
  EXPECT_EQ((*data)[1], ':') << *data;
  // This one works in the running user's own data folder and not in a TempTree, so the folder
  // stays after the test.
  auto made = ensure_app_local_data_folder();
  ASSERT_TRUE(made) << made.error().text;
  EXPECT_TRUE(read_metadata(*made)->is_directory());
  EXPECT_TRUE(ensure_private_folder(*made)) << "an existing folder is success";
}

TEST(Win32Drives, FixedDriveRootsInLetterOrder) {
  // The made-up drive table lets the filter be tested without real drives; a letter that is not in
  // it counts as unknown.
  const std::map<char, DriveType> types{
      {'C', DriveType::fixed},   {'D', DriveType::removable},   {'E', DriveType::fixed},
      {'F', DriveType::remote},  {'G', DriveType::cdrom},       {'H', DriveType::ramdisk},
      {'I', DriveType::unknown}, {'J', DriveType::no_root_dir}, {'Z', DriveType::fixed}};
  const auto type_of = [&](const std::string& root) {
    // Checks the argument as well as giving the answer: the callback may only be asked about roots
    // of the form "C:\", with a letter from A to Z.
    EXPECT_TRUE(root.size() == 3 && root[0] >= 'A' && root[0] <= 'Z' && root.substr(1) == ":\\") << root;
    auto found = types.find(root[0]);
    return found == types.end() ? DriveType::unknown : found->second;
  };
  // Bit 0 stands for A, as in the mask of GetLogicalDrives, so C, D and E together give 4 + 8 + 16
  // = 28. D is removable, which leaves C and E in the first case.
  const auto bit = [](char letter) { return uint32_t{1} << (letter - 'A'); };
  const struct {
    uint32_t mask;
    std::vector<std::string> roots;
  } cases[] = {
      {bit('C') | bit('D') | bit('E'), {"C:\\", "E:\\"}},
      {0, {}},
      {bit('D') | bit('F') | bit('G') | bit('H') | bit('I') | bit('J'), {}},
      {0xFFFFFFFFu, {"C:\\", "E:\\", "Z:\\"}},
  };
  for (const auto& c : cases) EXPECT_EQ(fixed_drive_roots(c.mask, type_of), c.roots) << c.mask;

  const auto drives = list_fixed_drives();
  // From here on the real system is asked, so the checks hold only what is true on each machine
  // with a fixed C: drive.
  EXPECT_NE(std::find(drives.begin(), drives.end(), "C:\\"), drives.end());
  auto space = disk_space("C:\\");
  ASSERT_TRUE(space) << space.error().text;
  EXPECT_GT(space->total, 0u);
  EXPECT_LE(space->free, space->total);
}

// Covers the three ways to end a save: replacing an existing file, refusing to replace one, and
// taking a free name. Each temporary file lives in a block of its own, so its destructor has run
// before the result is read.
TEST(Win32Files, TempFilesMoveIntoPlace) {
  TempTree t;
  const std::string target = t.file("cache.gz", "old");
  {
    auto temp = TempFile::create_in(t.root());
    ASSERT_TRUE(temp) << temp.error().text;
    ASSERT_TRUE(temp->handle().write_all("new data"));
    ASSERT_TRUE(temp->commit_replace(target));
  }
  EXPECT_EQ(testing::read_text(target), "new data");

  const std::string card = t.file("card.vcf", "kept");
  std::string left_over;
  {
    auto temp = TempFile::create_in(t.root());
    ASSERT_TRUE(temp);
    left_over = temp->path();
    ASSERT_TRUE(temp->handle().write_all("other"));
    // The refused move must leave both sides alone: the card keeps its content, and the temporary
    // file still belongs to its object, which removes it at the end of the block. Its path is
    // saved beforehand to check that.
    auto moved = temp->commit_no_replace(card);
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().kind, ErrorKind::already_exists);
  }
  EXPECT_EQ(testing::read_text(card), "kept");
  EXPECT_EQ(nothing_named(left_over).value(), true) << "an uncommitted temporary file is removed";
  {
    auto temp = TempFile::create_in(t.root());
    ASSERT_TRUE(temp && temp->handle().write_all("fresh"));
    ASSERT_TRUE(temp->commit_no_replace(t.path("new.vcf")));
  }
  EXPECT_EQ(testing::read_text(t.path("new.vcf")), "fresh");
}

TEST(Win32Files, TempFilesAreNamedAndGoneWhenDropped) {
  TempTree t;
  {
    auto temp = TempFile::create_in(t.root());
    ASSERT_TRUE(temp) << temp.error().text;
    EXPECT_TRUE(is_temp_file_name(file_name(temp->path()))) << temp->path();
    EXPECT_EQ(names_in(t.root()).size(), 1u);
    ASSERT_TRUE(temp->handle().write_all("partial"));
    // Finishing completes the file but does not give it a final name. Only a commit does, so the
    // destructor still has to remove it.
    ASSERT_TRUE(temp->finish());
  }
  EXPECT_TRUE(names_in(t.root()).empty()) << "a dropped temporary file is removed, even after finish";
}

TEST(Win32Files, TempFilesMoveToAClassicPathThroughDots) {
  TempTree t;
  t.folder("sub");
  {
    auto temp = TempFile::create_in(t.root());
    ASSERT_TRUE(temp && temp->handle().write_all("moved"));
    // The target's ".." must be resolved before the move, or it would be taken as a literal name
    // wherever the extended-length form is used. "sub\..\moved.txt" has to land beside "sub", not
    // in it.
    auto moved = temp->commit_no_replace(classic(t, "sub") + "\\..\\moved.txt");
    ASSERT_TRUE(moved) << moved.error().text;
  }
  EXPECT_EQ(testing::read_text(t.path("moved.txt")), "moved");
  EXPECT_EQ(names_in(t.root()), (std::vector<std::string>{"moved.txt", "sub"}));
}

TEST(Win32Files, SweepRemovesOnlyStaleFilesOfOurPattern) {
  TempTree t;
  for (const char* name : {".tmpAb3xY9", ".tmp000000", ".scan-index.0123.tmp"}) t.file(name, "left by a killed save");
  // Each name misses the pattern, ".tmp" and six letters or digits, in one way: five characters,
  // seven, a hyphen, something in front of the dot, and no dot at all.
  const std::vector<std::string> kept_names = {".tmpAb3xY", ".tmpAb3xY90", ".tmpAb3-Y9", "x.tmpAb3xY9", "tmpAb3xY9a"};
  for (const auto& name : kept_names) t.file(name, "not ours");
  // The name fits the pattern, but a folder must be left alone.
  t.folder(".tmpFOLDER");
  // A save in progress: its file has to survive the sweep while it is held open, and the commit at
  // the end shows that it is still usable.
  auto live = TempFile::create_in(t.root());
  ASSERT_TRUE(live);
  ASSERT_TRUE(live->handle().write_all("in progress"));
  // The second argument adds names of the caller's own to the pattern; the scan-index file goes
  // only because this function accepts it.
  sweep_stale_temp_files(t.root(), [](std::string_view name) { return name == ".scan-index.0123.tmp"; });
  std::vector<std::string> expected = kept_names;
  expected.push_back(".tmpFOLDER");
  expected.emplace_back(file_name(live->path()));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(t.root()), expected);
  ASSERT_TRUE(live->commit_replace(t.path("index.gz")));
  EXPECT_EQ(testing::read_text(t.path("index.gz")), "in progress");
}

TEST(Win32Files, ReadAtLeavesThePositionWhereItWas) {
  TempTree t;
  const std::string file = t.file("data.bin", "0123456789");
  auto handle = open_user_file(file);
  ASSERT_TRUE(handle);
  char buf[4] = {};
  // Moves the position to 2. The read at offset 6 must not change that, so the last read gives
  // "234". On Windows a ReadFile with an explicit offset moves the pointer of a synchronous
  // handle, so the position does not stay put by itself.
  ASSERT_EQ(handle->read(buf, 2).value(), 2u);
  ASSERT_EQ(handle->read_at(buf, 4, 6).value(), 4u);
  EXPECT_EQ(std::string(buf, 4), "6789");
  EXPECT_EQ(handle->read_at(buf, 4, 10).value(), 0u) << "nothing past the end";
  ASSERT_EQ(handle->read(buf, 3).value(), 3u);
  EXPECT_EQ(std::string(buf, 3), "234");
}

// The pages are made ready by touching them: only within the range, which here ends where the
// committed memory does, and keeping what they held.
TEST(Win32Memory, PreparingForWritingStaysInTheRangeAndKeepsItsContent) {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  const std::size_t page = info.dwPageSize;
  // Four pages are reserved but only the first three get memory, so touching a single byte past
  // the range raises an access violation and ends the test.
  auto* base = static_cast<unsigned char*>(VirtualAlloc(nullptr, 4 * page, MEM_RESERVE, PAGE_NOACCESS));
  ASSERT_NE(base, nullptr);
  ASSERT_NE(VirtualAlloc(base, 3 * page, MEM_COMMIT, PAGE_READWRITE), nullptr);
  // 251 does not divide the page size, so the same offset holds different values in neighbouring
  // pages, and content moved by a whole page would show.
  for (std::size_t i = 0; i < 3 * page; ++i) base[i] = static_cast<unsigned char>(i % 251);
  // Starts inside a page and ends exactly at the last committed byte. The next two calls take that
  // last byte alone and an empty range, where rounding up to a whole page would go too far.
  prepare_for_writing(base + 100, 3 * page - 100);
  prepare_for_writing(base + 3 * page - 1, 1);
  prepare_for_writing(base, 0);
  for (std::size_t i = 0; i < 3 * page; ++i) ASSERT_EQ(base[i], static_cast<unsigned char>(i % 251)) << i;
  // MEM_RELEASE requires size 0 and frees the whole reservation, committed pages included.
  VirtualFree(base, 0, MEM_RELEASE);
}

TEST(Win32Files, MarkerFiles) {
  TempTree t;
  const std::string file = t.file("marker", "");
  EXPECT_EQ(nothing_named(t.path("absent")).value(), true);
  // A missing folder on the way also proves that nothing has the name. A file in a folder's place
  // gives an error instead of an answer, so callers must not read a failure as "absent".
  EXPECT_EQ(nothing_named(t.path("absent\\deeper")).value(), true);
  EXPECT_EQ(nothing_named(file).value(), false);
  EXPECT_FALSE(nothing_named(file + "\\under a file")) << "a file in a folder's place cannot say";
  ASSERT_TRUE(remove_file_if_present(file));
  EXPECT_EQ(nothing_named(file).value(), true);
  EXPECT_TRUE(remove_file_if_present(file)) << "already missing is success";
  ASSERT_TRUE(create_empty_file(file));
  EXPECT_EQ(read_metadata(file)->length, 0u);
  // The limit is inclusive: five bytes pass with a limit of 5, and with 4 the read fails as a
  // whole instead of returning a cut text.
  auto small = read_file_limited(t.file("small", "12345"), 5);
  ASSERT_TRUE(small);
  EXPECT_EQ(*small, "12345");
  EXPECT_FALSE(read_file_limited(t.path("small"), 4));
}

TEST(Win32Identity, OpensOnlyPlainFilesByAbsolutePaths) {
  TempTree t;
  const std::string file = t.file("d\\f.bin", "0123456789");
  t.folder("d\\sub");
  const std::string drive_relative = file.substr(0, 2) + file.substr(3);
  // The length is part of the request: 11 is refused for a file of ten bytes. A folder is refused
  // even with its own length of 0, and ".." even where it leads back to the right file.
  const struct {
    std::string path;
    uint64_t length;
  } refused[] = {
      {"f.bin", 10},
      {file.substr(2), 10},  // rooted, without a drive
      {drive_relative, 10},
      {t.path("d\\sub\\..\\f.bin"), 10},
      {t.path("d\\sub"), 0},
      {file, 11},
      {t.path("d\\missing"), 10},
  };
  for (const auto& r : refused) EXPECT_FALSE(open_entry(r.path, r.length)) << r.path;

  auto opened = open_entry(file, 10);
  ASSERT_TRUE(opened);
  auto meta = read_metadata(file);
  ASSERT_TRUE(meta);
  // The identity joins volume, file index and last write time, so a file written again in place no
  // longer matches, although its index is the same.
  EXPECT_EQ(opened->identity, (FileIdentity{meta->volume, meta->file_index, meta->last_write.ticks}));
  char buf[16];
  // The buffer is larger than the file: read_full stops at the end and returns the ten bytes it
  // got, which is not an error.
  EXPECT_EQ(opened->handle.read_full(buf, sizeof buf).value(), 10u);
  EXPECT_EQ(std::string(buf, 10), "0123456789");
  EXPECT_TRUE(open_entry(classic(t, "d\\.\\f.bin"), 10)) << "a '.' component is allowed";

  // The ancestors are read one by one: a placeholder folder on the way refuses the open.
  testing::FakeFileSystem fake;
  // Only the folder gets the attribute, which marks content that is fetched when it is read. The
  // file is the one that opened above, so the refusal can only come from its ancestor.
  fake.add_attributes(t.path("d"), attr::recall_on_data_access);
  EXPECT_FALSE(open_entry(file, 10, fake));
}

TEST(Win32Identity, HandleIdentityFollowsTheFileNotThePath) {
  TempTree t;
  const std::string file = t.file("f.bin", "abcd");
  auto opened = open_entry(file, 4);
  ASSERT_TRUE(opened);
  // Taken from the open handle, without the path, and equal to what open_entry recorded, so a
  // caller can ask again later whether the file has changed.
  EXPECT_EQ(handle_identity(opened->handle, 4), opened->identity);
  EXPECT_FALSE(handle_identity(opened->handle, 5)) << "another length";
  // Other programs keep full access: the file can be deleted while it is open, and the handle
  // then names no file.
  ASSERT_TRUE(DeleteFileW(win32::widen(file).c_str())) << GetLastError();
  // The descriptor keeps ownership of this handle, so it must not be closed here.
  const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(opened->handle.fd()));
  FILE_STANDARD_INFO standard{};
  if (!GetFileInformationByHandleEx(h, FileStandardInfo, &standard, sizeof standard) || !standard.DeletePending)
    GTEST_SKIP() << "this system does not report the deletion of an open file (Wine keeps it until closed)";
  EXPECT_FALSE(handle_identity(opened->handle, 4));
}

TEST(Win32Sha256, KnownDigestsInOneOrManyPieces) {
  const auto hex = [](const Sha256Digest& d) {
    std::string out;
    // Two digits and the terminating zero; "%02x" keeps the leading zero, so each byte gives
    // exactly two characters.
    char two[3];
    for (unsigned char b : d) {
      std::snprintf(two, sizeof two, "%02x", b);
      out += two;
    }
    return out;
  };
  EXPECT_EQ(hex(sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hex(sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  Sha256 sha;
  sha.update("junk", 4);
  // Reset must drop the bytes fed so far: the digest below has to be that of "abc" alone, whether
  // it came in one piece or as "a" and "bc".
  sha.reset();
  sha.update("a", 1);
  sha.update("bc", 2);
  EXPECT_EQ(hex(sha.finish()), hex(sha256("abc")));
}

}  // namespace
}  // namespace sorvane::platform
