// The scan cache: file names, the line formats, writing, listing and loading, bad files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "cache/index_lines.h"
#include "cache/scan_index.h"
#include "platform/files.h"
#include "runtime/flags.h"
#include "support/gzip_files.h"
#include "support/open_files.h"
#include "support/temp_tree.h"

namespace sorvane::cache {
namespace {

using platform::ErrorKind;
using scan::ScanItem;
using scan::WalkOutcome;
using testing::TempTree;

// Each test has its own cancel flag, so a cancel request never leaks into the next.
class ScanCache : public ::testing::Test {
 protected:
  std::atomic<bool> cancel{false};
};

using testing::file_open_in;
using testing::gunzip;
using testing::write_gz;

// A gzip file of `count` zero bytes: a few hundred KB that decompress to no line at all.
void write_zeros(const std::string& path, std::size_t count) {
  gzFile f = gzopen(path.c_str(), "wb1");
  // A failed ASSERT returns from this helper only; the calling test goes on and meets the
  // incomplete file in its own checks.
  ASSERT_NE(f, nullptr);
  const std::string zeros(1u << 20, '\0');
  // Writes whole MiB pieces, so a count that is not a multiple of 1 MiB is rounded up. The 256 MiB
  // asked for below takes exactly 256 writes.
  for (std::size_t done = 0; done < count; done += zeros.size())
    ASSERT_EQ(gzwrite(f, zeros.data(), static_cast<unsigned>(zeros.size())), static_cast<int>(zeros.size()));
  ASSERT_EQ(gzclose(f), Z_OK);
}

// Writes a cache file under the name the root's text gives.
std::string write_named(const std::string& folder, const std::string& root, std::string_view text) {
  // The name depends on `root` alone. The root inside the header of `text` is not compared with
  // it, so a test can pair a name with content that does not fit.
  const std::string path = folder + "/" + scan_index_name(root);
  write_gz(path, text);
  return path;
}

// Lists what the platform code recognises as its own temporary files. An empty answer after a save
// or a cancel shows that nothing was left behind.
std::vector<std::string> temp_files(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    const auto name = e.path().filename().string();
    if (platform::is_temp_file_name(name)) names.push_back(name);
  }
  return names;
}

// The paths hold quotes, a backslash, a tab, control bytes and non-ASCII text, so each kind of
// escaping is met. Size and logical size differ in two items, as do the skipped and errors counts,
// so swapped fields are noticed.
WalkOutcome sample_outcome(const std::string& root) {
  WalkOutcome o;
  o.root = root;
  o.items = {{root + "/big \"quoted\" back\\slash", 900, 880, false, scan::Category::other},
             {root + "/tab\there/ctl\x01\x1f", 500, 500, false, scan::Category::other},
             {root + "/naïve/日本.txt", 10, 7, false, scan::Category::other}};
  o.denied = {root + "/locked"};
  o.skipped = 4;
  o.errors = 2;
  return o;
}

// Sizes fall by one from `count` to 1, so the items are already ordered largest first. With a
// count of 5 the paths run from folder0/file0 to folder4/file4; from 97 on the folder numbers
// repeat.
WalkOutcome large_outcome(const std::string& root, std::size_t count) {
  WalkOutcome o;
  o.root = root;
  o.items.reserve(count);
  for (std::size_t i = 0; i < count; ++i)
    o.items.push_back({root + "/folder" + std::to_string(i % 97) + "/file" + std::to_string(i), count - i, count - i});
  return o;
}

TEST_F(ScanCache, NameIsTheSha256OfTheRootText) {
  EXPECT_EQ(scan_index_name("C:\\Users\\ana"),
            "scan-v2-7dad1db6221aab965f60e7fe9e2da2b624464bd7d841d68341e2a5af9e103a8e.gz");
  EXPECT_EQ(scan_index_name("/home/ana"),
            "scan-v2-9997adee761e8c2e2d02b4a0aa6da0bb29e09fe6a5a847a0be7109ce0ed8fba6.gz");
  // The 75 characters are 8 for "scan-v2-", 64 hex digits and 3 for ".gz".
  EXPECT_EQ(scan_index_name("/home/ana").size(), 75u);
}

TEST_F(ScanCache, WritesTheExactLinesAsOnePlainGzipMember) {
  TempTree tree;
  const std::string folder = tree.path("local/app");  // created by the writer
  ASSERT_TRUE(save_scan_index(folder, sample_outcome("/r"), 1700000000));
  const std::string file = folder + "/" + scan_index_name("/r");
  // The header holds the stamp, root, errors, skipped and number of items, in that order: 2 errors
  // come before 4 skipped. The denied path is not written. Control bytes are escaped while
  // non-ASCII text stays as it is.
  EXPECT_EQ(gunzip(file),
            "[1700000000,\"/r\",2,4,3]\n"
            "[\"/r/big \\\"quoted\\\" back\\\\slash\",900,880]\n"
            "[\"/r/tab\\there/ctl\\u0001\\u001f\",500,500]\n"
            "[\"/r/naïve/日本.txt\",10,7]\n");
  const std::string raw = testing::read_text(file);
  // A gzip header takes ten bytes, and the checks below index into it, so a shorter file has to
  // stop the test here. The first two bytes are the format's mark and the fourth holds its flags.
  ASSERT_GE(raw.size(), 10u);
  EXPECT_EQ(static_cast<unsigned char>(raw[0]), 0x1f);
  EXPECT_EQ(static_cast<unsigned char>(raw[1]), 0x8b);
  EXPECT_EQ(raw[3], 0) << "no name, comment or extra field";
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // Both the file and the folder the writer created are open to their owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(temp_files(folder).empty());
}

// What killed saves left, in our name and in the name earlier versions used, goes at the next save.
TEST_F(ScanCache, ASaveSweepsTheTemporaryFilesOfKilledSaves) {
  TempTree tree;
  for (const char* left : {".tmpAb3xY9", ".scan-index.0123abcd.tmp"}) tree.file(left, "partial");
  tree.file("notes.tmp", "not a temporary file of ours");
  ASSERT_TRUE(save_scan_index(tree.root(), sample_outcome("/r"), 1));
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(tree.root())) names.push_back(e.path().filename().string());
  // A directory iterator gives no particular order, so the names are sorted before the comparison.
  // notes.tmp stays because its name has neither temporary form, whatever its ending suggests.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"notes.tmp", scan_index_name("/r")}));
}

TEST_F(ScanCache, ASavedScanLoadsBackInItsOrder) {
  TempTree tree;
  const WalkOutcome saved = sample_outcome(tree.path("scanned"));
  ASSERT_TRUE(save_scan_index(tree.root(), saved, 42));
  auto loaded = load_saved_scan(tree.root(), saved.root);
  ASSERT_TRUE(loaded) << loaded.error().text;
  // Two things are checked: the first assert that the load did not fail, this one that it found a
  // scan. Only then may the outcome be read.
  ASSERT_TRUE(*loaded);
  const WalkOutcome& back = (*loaded)->outcome;
  EXPECT_EQ((*loaded)->stamp, 42u);
  EXPECT_EQ(back.root, saved.root);
  EXPECT_EQ(back.skipped, 4u);
  EXPECT_EQ(back.errors, 2u);
  // The sample has a denied path, but the cache file does not store it, so a restored scan starts
  // with none.
  EXPECT_TRUE(back.denied.empty());
  ASSERT_EQ(back.items.size(), saved.items.size());
  for (std::size_t i = 0; i < saved.items.size(); ++i) {
    EXPECT_EQ(back.items[i].path, saved.items[i].path);
    EXPECT_EQ(back.items[i].size, saved.items[i].size);
    EXPECT_EQ(back.items[i].logical, saved.items[i].logical);
    EXPECT_FALSE(back.items[i].summary);
    // The category is not stored either. The load derives it again from the path, so it can differ
    // from the `other` set in the sample.
    EXPECT_EQ(back.items[i].cat, scan::storage_category(saved.items[i].path));
  }
}

TEST_F(ScanCache, ALargeScanIsOneGzipMemberThatReadsBackWhole) {
  TempTree tree;
  const WalkOutcome saved = large_outcome("/r", 200000);  // several MiB of text: many pieces
  ASSERT_TRUE(save_scan_index(tree.root(), saved, 3));
  // Builds the expected text one line at a time with the same line functions, so a piece lost,
  // repeated or cut at a seam by the writer shows as a difference.
  std::string expected;
  append_header_line(expected, ScanIndexHeader{3, "/r", 0, 0, saved.items.size()});
  for (const auto& item : saved.items) append_entry_line(expected, item.path, item.size, item.logical);
  // EXPECT_TRUE on a comparison, where EXPECT_EQ would print several MiB of text on failure.
  EXPECT_TRUE(gunzip(tree.path(scan_index_name("/r"))) == expected);
  auto loaded = load_saved_scan(tree.root(), "/r");
  ASSERT_TRUE(loaded && *loaded);
  ASSERT_EQ((*loaded)->outcome.items.size(), saved.items.size());
  EXPECT_EQ((*loaded)->outcome.items.back().path, saved.items.back().path);
}

TEST_F(ScanCache, AScanWithoutItemsIsAHeaderOnly) {
  TempTree tree;
  WalkOutcome empty;
  empty.root = "/empty";
  ASSERT_TRUE(save_scan_index(tree.root(), empty, 9));
  EXPECT_EQ(gunzip(tree.path(scan_index_name("/empty"))), "[9,\"/empty\",0,0,0]\n");
  auto listed = list_saved_scans(tree.root());
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(dump_json(to_json((*listed)[0])), R"({"root":"/empty","stamp":9,"count":0})");
  // Without a root the load takes the first listed scan, here the only one. Having no items does
  // not make it count as missing.
  auto loaded = load_saved_scan(tree.root(), std::nullopt);
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_TRUE((*loaded)->outcome.items.empty());
}

TEST_F(ScanCache, ASecondSaveReplacesTheFileOfItsRoot) {
  TempTree tree;
  ASSERT_TRUE(save_scan_index(tree.root(), sample_outcome("/r"), 1));
  // The file name comes from the root alone, so this save lands on the file of the first. The
  // stamp of 2 and count of 5 show which of them survived.
  ASSERT_TRUE(save_scan_index(tree.root(), large_outcome("/r", 5), 2));
  auto listed = list_saved_scans(tree.root());
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].stamp, 2u);
  EXPECT_EQ((*listed)[0].count, 5u);
}

TEST_F(ScanCache, ListingOrderAndOneEntryPerRoot) {
  TempTree tree;
  const auto folder = tree.root();
  write_named(folder, "/old", "[100,\"/old\",0,0,0]\n");
  write_named(folder, "/new", "[300,\"/new\",0,0,0]\n");
  // Has the lowest stamp of all and still comes first in the list. Data2 only shares its leading
  // text and gets no such place: it stands second because its stamp of 400 is the highest of the
  // rest.
  write_named(folder, "/System/Volumes/Data", "[50,\"/System/Volumes/Data\",0,0,0]\n");
  write_named(folder, "/System/Volumes/Data2", "[400,\"/System/Volumes/Data2\",0,0,0]\n");
  // The older-format file loses a tie and wins when newer.
  write_gz(folder + "/last-scan-v1.gz", "[100,\"/old\",0,0,7]\n");
  auto listed = list_saved_scans(folder);
  ASSERT_TRUE(listed);
  std::vector<std::string> roots;
  for (const auto& s : *listed) roots.push_back(s.root);
  EXPECT_EQ(roots, (std::vector<std::string>{"/System/Volumes/Data", "/System/Volumes/Data2", "/new", "/old"}));
  // Both files for /old carry stamp 100. A count of 0, not 7, shows that the file named after the
  // root was kept.
  EXPECT_EQ(listed->back().count, 0u);

  // One higher than the stamp of the other file, so this one now wins. At 101 it is still below
  // 300, so /old stays last in the list and back() still finds it.
  write_gz(folder + "/last-scan-v1.gz", "[101,\"/old\",0,0,7]\n");
  listed = list_saved_scans(folder);
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->back().count, 7u);
  EXPECT_EQ(listed->back().file, folder + "/last-scan-v1.gz");
}

TEST_F(ScanCache, ForeignNamesLinksAndFoldersAreNotListed) {
  TempTree tree;
  const auto folder = tree.root();
  const std::string real = write_named(folder, "/r", "[1,\"/r\",0,0,0]\n");
  const std::string name = scan_index_name("/r");
  std::filesystem::copy_file(real, folder + "/" + scan_index_name("/other"));  // a copy under another name
  std::string upper = name;
  // On a case-sensitive file system this makes a second file with the same sound content, so only
  // its name can keep it off the list.
  upper[0] = 'S';
  std::filesystem::copy_file(real, folder + "/" + upper);
  write_gz(folder + "/Last-scan-v1.gz", "[1,\"/l\",0,0,0]\n");
  tree.folder(scan_index_name("/folder"));
  tree.symlink(scan_index_name("/link"), real);
  // A plain blocking open of a FIFO that has no writer would hang the listing, so it has to be
  // passed over without one.
  tree.fifo(scan_index_name("/fifo"));
  write_named(folder, "/bad", "not a header\n");
  auto listed = list_saved_scans(folder);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].root, "/r");

  // A folder that does not exist is an empty list and not an error, as before the first save.
  auto missing = list_saved_scans(tree.path("absent"));
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->empty());
}

TEST_F(ScanCache, HeaderLinesParseOnlyInTheirExactShape) {
  // Blanks and tabs between the values are allowed, as in any JSON text.
  EXPECT_EQ(parse_header_line(" [ 1 , \"/r\" ,2,3 ,\t4 ] "), (ScanIndexHeader{1, "/r", 2, 3, 4}));
  // The largest 64-bit value is kept exactly. One more, in the list below, is refused and neither
  // wraps to 0 nor turns into a floating-point number.
  EXPECT_EQ(parse_header_line("[18446744073709551615,\"\",0,0,0]")->stamp, 18446744073709551615ull);
  // Numbers must be plain unsigned integers: 1.0 and 1e2 are refused although their values are
  // whole. The other lines have a wrong number of elements, wrong types, text after the array or
  // bytes that are not UTF-8.
  for (const char* bad :
       {"", "[]", "[1,\"/r\",2,3]", "[1,\"/r\",2,3,4,5]", "[-1,\"/r\",2,3,4]", "[1.0,\"/r\",2,3,4]",
        "[1e2,\"/r\",2,3,4]", "[18446744073709551616,\"/r\",0,0,0]", "[\"1\",\"/r\",2,3,4]", "[1,\"/r\",2,3,4] x",
        "[1,[\"/r\"],2,3,4]", "[1,\"/r\",2,3,4]]", "{\"stamp\":1}", "[1,\"\xff\",2,3,4]", "[1,null,2,3,4]"})
    EXPECT_FALSE(parse_header_line(bad)) << bad;
  ScanIndexEntry entry;
  EXPECT_TRUE(parse_entry_line("[\"/r/a\\u0000b\",1,2]", entry));
  // The length of 6 is needed because a string built from the bare literal would stop at the NUL.
  // The line parser accepts such a path; refusing it is left to the load.
  EXPECT_EQ(entry.path, std::string("/r/a\0b", 6));
  struct Line {
    const char* text;
    bool ok;
    const char* path;
    uint64_t size;
    uint64_t logical;
  };
  // Accepted lines cover the largest size, spaces between values and escapes such as \/ for a
  // slash. Refused ones cover a leading zero, a size one past 64 bits, a negative number, a
  // missing bracket, text after it, a raw control byte and a cut UTF-8 sequence.
  const Line lines[] = {
      {"[\"/r/a b\",18446744073709551615,0]", true, "/r/a b", 18446744073709551615ull, 0},
      {" [ \"/r/a\" , 3 , 4 ] ", true, "/r/a", 3, 4},
      {"[\"/r\\/a\\n\",3,4]", true, "/r/a\n", 3, 4},
      {"[\"/r/é\",3,4]", true, "/r/é", 3, 4},
      {"[\"/r/a\",01,4]", false, "", 0, 0},
      {"[\"/r/a\",18446744073709551616,4]", false, "", 0, 0},
      {"[\"/r/a\",3,4]x", false, "", 0, 0},
      {"[\"/r/a\",3,-4]", false, "", 0, 0},
      {"[\"/r/a\",3,4", false, "", 0, 0},
      {"[\"/r/a\x01\",3,4]", false, "", 0, 0},
      {"[\"/r/\xc3\",3,4]", false, "", 0, 0},
  };
  for (const auto& l : lines) {
    ScanIndexEntry parsed;
    ASSERT_EQ(parse_entry_line(l.text, parsed), l.ok) << l.text;
    if (l.ok) {
      EXPECT_EQ(parsed, (ScanIndexEntry{l.path, l.size, l.logical})) << l.text;
    }
  }
  // An entry has exactly three elements, so two are refused here and four below.
  EXPECT_FALSE(parse_entry_line("[\"/r/a\",1]", entry));
  EXPECT_FALSE(parse_entry_line("[\"/r/a\",1,2,false]", entry));
}

// Whatever byte stands wherever in a path, a line reads as the JSON library reads it: the quick
// reading of plain lines must neither accept what the library refuses nor read a path otherwise.
TEST_F(ScanCache, EntryLinesReadAsJsonWhereverASpecialByteStands) {
  // Raw control bytes, DEL, escapes, a whole two-byte character and, last, the first byte of such
  // a character without its second.
  const std::string specials[] = {"\x01", "\x1f", "\x7f", "\\\\", "\\\"", "\xc3\xa9", "\\u0041", "\xc3"};
  for (const std::string& special : specials) {
    // Moves the special through 25 places, from right behind "/r/" to the very end of the path, so
    // that a reader handling several bytes at a time meets it at different offsets.
    for (std::size_t at = 0; at <= 24; ++at) {
      std::string path = "/r/" + std::string(24, 'p');
      path.insert(3 + at, special);
      const std::string line = "[\"" + path + "\",5,6]";
      ScanIndexEntry parsed;
      const bool ok = parse_entry_line(line, parsed);
      // With exceptions turned off, the library returns a discarded value for a line it refuses,
      // and that can be compared with the parser's answer.
      const Json reference = Json::parse(line, nullptr, false);
      ASSERT_EQ(ok, !reference.is_discarded()) << line;
      if (ok) {
        EXPECT_EQ(parsed, (ScanIndexEntry{reference[0].get<std::string>(), 5, 6})) << line;
      }
    }
  }
}

TEST_F(ScanCache, PathsLieUnderTheRootByComponents) {
  struct Case {
    const char* path;
    const char* root;
    char sep;
    bool within;
  };
  // The separator is passed in, so Windows paths are checked on any platform. A root lies within
  // itself, a root may end in a separator, and shared text is not enough: C:\Database is not under
  // C:\Data.
  const Case cases[] = {
      {"C:\\Data\\x", "C:\\Data", '\\', true}, {"C:\\Database\\x", "C:\\Data", '\\', false},
      {"C:\\Data", "C:\\Data", '\\', true},    {"C:\\Data\\\\x", "C:\\Data\\", '\\', true},
      {"/data/x", "/data", '/', true},         {"/datax/y", "/data", '/', false},
      {"data/x", "/data", '/', false},         {"/x", "/", '/', true},
      {"/data/./x", "/data", '/', true},       {"/other/x", "/data", '/', false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(path_within_root(c.path, c.root, c.sep), c.within) << c.path << " in " << c.root;
  EXPECT_TRUE(has_parent_component("/data/../etc", '/'));
  EXPECT_TRUE(has_parent_component("C:\\Data\\..", '\\'));
  // Two dots count only as a whole component. Names that merely begin or end with them, such as
  // "..x" and "y..", are ordinary.
  EXPECT_FALSE(has_parent_component("/data/..x/y..", '/'));
}

TEST_F(ScanCache, DamagedOrHostileCachesAreRefused) {
  struct Case {
    const char* what;
    std::string content;
  };
  // Promises two entries. Nearly all cases below put a sound entry first, so the load has to go on
  // checking after a good line.
  const std::string header2 = "[5,\"/r\",0,0,2]\n";
  const std::vector<Case> cases{
      {"an entry outside the root", header2 + "[\"/r/a\",1,1]\n[\"/etc/passwd\",1,1]\n"},
      {"an entry sharing the root's text", header2 + "[\"/r/a\",1,1]\n[\"/rx/b\",1,1]\n"},
      {"a .. entry", header2 + "[\"/r/a\",1,1]\n[\"/r/../etc/passwd\",1,1]\n"},
      {"a NUL in a path", header2 + "[\"/r/a\",1,1]\n[\"/r/b\\u0000\",1,1]\n"},
      {"one entry too many", header2 + "[\"/r/a\",1,1]\n[\"/r/b\",1,1]\n[\"/r/c\",1,1]\n"},
      {"one entry too few", header2 + "[\"/r/a\",1,1]\n"},
      {"a trailing empty line", header2 + "[\"/r/a\",1,1]\n[\"/r/b\",1,1]\n\n"},
      {"an empty line in between", header2 + "[\"/r/a\",1,1]\n\n[\"/r/b\",1,1]\n"},
      {"a size with a fraction", header2 + "[\"/r/a\",1.5,1]\n[\"/r/b\",1,1]\n"},
      {"an entry of the wrong shape", header2 + "[\"/r/a\",1,1]\n[\"/r/b\",1]\n"},
      {"an entry line past the cap", header2 + "[\"/r/" + std::string(200000, 'a') + "\",1,1]\n[\"/r/b\",1,1]\n"},
      {"a gzip bomb of entry lines", "[5,\"/r\",0,0,3]\n" +
                                         [] {
                                           // Each line has 13 bytes, so this is 26 MB of text
                                           // under a header that promises three entries. The
                                           // fourth line is already one too many.
                                           std::string lines;
                                           for (int i = 0; i < 2000000; ++i) lines += "[\"/r/a\",1,1]\n";
                                           return lines;
                                         }()},
  };
  for (const auto& c : cases) {
    TempTree tree;
    write_named(tree.root(), "/r", c.content);
    auto listed = list_saved_scans(tree.root());
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 1u) << c.what << ": the header alone is sound, so it is listed";
    auto loaded = load_saved_scan(tree.root(), "/r");
    ASSERT_FALSE(loaded) << c.what;
    // The kind is invalid_input, not not_found: the file was found through its header and then
    // refused for its content.
    EXPECT_EQ(loaded.error().kind, ErrorKind::invalid_input) << c.what << ": " << loaded.error().text;
  }
}

// Bytes this process has read through system calls so far.
uint64_t bytes_read_by_process() {
  // The rchar counter covers read calls of the whole process, including those served from the page
  // cache, so a file written just before is still counted in full.
  std::ifstream io("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  // ADD_FAILURE marks the test as failed but does not leave the function, so a value still has to
  // be returned.
  ADD_FAILURE() << "no rchar in /proc/self/io";
  return 0;
}

// Sets the length a gzip file claims in its trailer.
void claim_length(const std::string& path, uint32_t length) {
  // Opening for both reading and writing keeps the content; an output stream on its own would
  // empty the file.
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(-4, std::ios::end);
  // The trailer ends with the length of the text, lowest byte first: 0x01020304 is written as 04
  // 03 02 01.
  const char bytes[4] = {char(length & 0xff), char(length >> 8 & 0xff), char(length >> 16 & 0xff),
                         char(length >> 24 & 0xff)};
  f.write(bytes, 4);
}

// A sound header and 8,000 lines of 131,000 bytes, packed as tightly as deflate can: 1 GB of text
// in a file of 1.1 MB. The restore must give up after reading a small part of the file, whether
// the trailer tells the truth or claims a length the lines then run past.
TEST_F(ScanCache, ACacheThatExpandsFarPastItsSizeIsRefusedEarly) {
  TempTree tree;
  const std::string file = tree.path(scan_index_name("/r"));
  {
    // Mode 9 is the highest compression level and R asks zlib for run-length matching, which suits
    // lines made of one repeated letter.
    gzFile f = gzopen(file.c_str(), "wb9R");
    ASSERT_NE(f, nullptr);
    const std::string header = "[5,\"/r\",0,0,8000]\n";
    // The text around the letters takes 12 bytes, 5 before and 7 after with the line break, so a
    // line is exactly 131,000 bytes long.
    const std::string line = "[\"/r/" + std::string(131000 - 12, 'a') + "\",1,1]\n";
    ASSERT_EQ(gzwrite(f, header.data(), unsigned(header.size())), int(header.size()));
    for (int i = 0; i < 8000; ++i) ASSERT_EQ(gzwrite(f, line.data(), unsigned(line.size())), int(line.size()));
    ASSERT_EQ(gzclose(f), Z_OK);
  }
  const uint64_t size = std::filesystem::file_size(file);
  // Zero means that the trailer is left as written. That round has to come first, because the
  // other one changes the same file for good: it claims about 55 MB for a text of 1 GB.
  for (const uint32_t claimed : {0u, static_cast<uint32_t>(50 * size)}) {
    SCOPED_TRACE(claimed);
    if (claimed != 0) claim_length(file, claimed);
    // The counter only grows, so the difference between two readings is what the load read, plus
    // the few bytes of reading the counter itself.
    const uint64_t before = bytes_read_by_process();
    auto loaded = load_saved_scan(tree.root(), "/r");
    const uint64_t read = bytes_read_by_process() - before;
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().kind, ErrorKind::invalid_input) << loaded.error().text;
    // The error alone would not show when the load gave up. Reading less than a quarter of the
    // compressed file shows that it stopped early.
    EXPECT_LT(read, size / 4);
  }
}

// Deep folders make long, alike lines that deflate packs tightly; such a cache still restores.
TEST_F(ScanCache, ADeepTreeWithLongLinesRestores) {
  TempTree tree;
  WalkOutcome deep;
  deep.root = "/r";
  std::string folder = "/r";
  // The folder path grows to 13,892 bytes. With 4,000 files in it the text is about 56 MB, nearly
  // all of it repeated, so a limit on expansion must leave room for a real scan like this one.
  for (int depth = 0; depth < 1500; ++depth) folder += "/level" + std::to_string(depth);
  for (int i = 0; i < 4000; ++i)
    deep.items.push_back({folder + "/file" + std::to_string(i), uint64_t(4000 - i), uint64_t(4000 - i)});
  ASSERT_TRUE(save_scan_index(tree.root(), deep, 9));
  auto loaded = load_saved_scan(tree.root(), "/r");
  ASSERT_TRUE(loaded) << loaded.error().text;
  ASSERT_TRUE(*loaded);
  ASSERT_EQ((*loaded)->outcome.items.size(), deep.items.size());
  EXPECT_EQ((*loaded)->outcome.items.back().path, deep.items.back().path);
}

TEST_F(ScanCache, UnlistableCachesCannotBeLoaded) {
  struct Case {
    const char* what;
    std::string content;
  };
  const std::vector<Case> cases{
      {"a 200 KB header line", "[5,\"/r" + std::string(200 * 1024, 'x') + "\",0,0,0]\n"},
      {"an empty file", ""},
      {"a gzip bomb without a line break", ""},
  };
  for (const auto& c : cases) {
    TempTree tree;
    if (c.content.empty() && c.what[0] == 'a') {
      write_zeros(tree.path(scan_index_name("/r")), std::size_t{256} << 20);
    } else {
      write_named(tree.root(), "/r", c.content);
    }
    auto listed = list_saved_scans(tree.root());
    ASSERT_TRUE(listed);
    EXPECT_TRUE(listed->empty()) << c.what;
    auto loaded = load_saved_scan(tree.root(), "/r");
    ASSERT_FALSE(loaded) << c.what;
    // A file that cannot be listed is not there for the load either, so the answer is not_found,
    // as for a root that was never saved.
    EXPECT_EQ(loaded.error().kind, ErrorKind::not_found) << c.what;
  }
  TempTree tree;
  tree.file(scan_index_name("/r"), "plain text, not gzip");
  auto listed = list_saved_scans(tree.root());
  ASSERT_TRUE(listed);
  EXPECT_TRUE(listed->empty());
}

TEST_F(ScanCache, ATruncatedCacheIsListedButNotLoaded) {
  TempTree tree;
  ASSERT_TRUE(save_scan_index(tree.root(), large_outcome("/r", 50000), 1));
  const std::string file = tree.path(scan_index_name("/r"));
  // Cutting the file in half leaves the start intact, so the header still decompresses and the
  // scan is listed. The later entries and the gzip trailer are gone, which only a full load
  // notices.
  std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2);
  auto listed = list_saved_scans(tree.root());
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  auto loaded = load_saved_scan(tree.root(), "/r");
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().kind, ErrorKind::invalid_input) << loaded.error().text;
}

TEST_F(ScanCache, WithoutARootTheFirstListedScanLoads) {
  TempTree tree;
  // Asking for no particular root in an empty folder succeeds and yields no scan, while asking for
  // a named root that has no file is an error.
  auto nothing = load_saved_scan(tree.root(), std::nullopt);
  ASSERT_TRUE(nothing);
  EXPECT_FALSE(*nothing);
  auto missing = load_saved_scan(tree.root(), "/r");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::not_found);

  ASSERT_TRUE(save_scan_index(tree.root(), sample_outcome("/older"), 1));
  ASSERT_TRUE(save_scan_index(tree.root(), sample_outcome("/newer"), 2));
  // The scan with stamp 2 is listed ahead of the one with stamp 1, so the newest save is the one
  // restored by default.
  auto first = load_saved_scan(tree.root(), std::nullopt);
  ASSERT_TRUE(first && *first);
  EXPECT_EQ((*first)->outcome.root, "/newer");
}

TEST_F(ScanCache, ACancelBeforeTheSaveKeepsTheOldFile) {
  TempTree tree;
  ASSERT_TRUE(save_scan_index(tree.root(), sample_outcome("/r"), 1));
  const std::string file = tree.path(scan_index_name("/r"));
  const std::string before = testing::read_text(file);
  // Set only after the first save and after its bytes were read, so the second save finds the flag
  // raised from its start.
  cancel = true;
  auto saved = save_scan_index(tree.root(), large_outcome("/r", 10), 2, cancel);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind, ErrorKind::cancelled);
  // Compares the compressed bytes themselves, so even a rewrite of the same scan under another
  // stamp would be noticed.
  EXPECT_EQ(testing::read_text(file), before);
  EXPECT_TRUE(temp_files(tree.root()).empty());
}

TEST_F(ScanCache, ACancelDuringTheSaveOfALargeScanKeepsTheOldFile) {
  TempTree tree;
  ASSERT_TRUE(save_scan_index(tree.root(), sample_outcome("/r"), 1));
  const std::string file = tree.path(scan_index_name("/r"));
  const std::string before = testing::read_text(file);
  // Built before the thread starts, so the cancel can only fall into the save. With 600,000 items
  // the save should last long enough for the polling thread to see the open file.
  const WalkOutcome large = large_outcome("/r", 600000);
  // Cancel as soon as the temporary file is open, the way the cancel command would mid-save.
  std::atomic<bool> done{false};
  // Polls until a file is open in the folder. The `done` flag is the way out when the save ends
  // unseen; without it the loop would never finish and join would wait forever.
  std::thread canceller([&] {
    while (!done && !file_open_in(tree.root())) std::this_thread::yield();
    cancel = true;
  });
  auto saved = save_scan_index(tree.root(), large, 2, cancel);
  // Has to be set before the join, since it may be all that ends the polling.
  done = true;
  canceller.join();
  ASSERT_FALSE(saved) << "the save finished before the cancel arrived";
  EXPECT_EQ(saved.error().kind, ErrorKind::cancelled);
  EXPECT_EQ(testing::read_text(file), before);
  // The temporary file was open when the cancel came, so this shows that the failed save removed
  // it.
  EXPECT_TRUE(temp_files(tree.root()).empty());
}

TEST_F(ScanCache, ACancelDuringALoadFailsIt) {
  TempTree tree;
  ASSERT_TRUE(save_scan_index(tree.root(), large_outcome("/r", 5000), 1));
  // Raised only now: the save above was not given the flag and has to finish so that there is a
  // sound file to load. The error can then come only from the cancel.
  cancel = true;
  auto loaded = load_saved_scan(tree.root(), "/r", cancel);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().kind, ErrorKind::cancelled);
}

}  // namespace
}  // namespace sorvane::cache
