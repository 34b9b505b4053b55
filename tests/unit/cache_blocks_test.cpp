// The restore's blocks: the gzip reader cutting the text into runs of whole lines, and loads spread
// over many blocks that keep the file's order, every check and the first fault in the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "cache/gzip.h"
#include "cache/index_lines.h"
#include "cache/scan_index.h"
#include "platform/files.h"
#include "scan/category.h"
#include "support/gzip_files.h"
#include "support/open_files.h"
#include "support/temp_tree.h"

namespace sorvane::cache {
namespace {

using platform::ErrorKind;
using scan::ScanItem;
using testing::TempTree;
using testing::write_gz;

// Entry lines under /r whose lengths change from line to line, so block ends fall at every place
// in a line. Some paths need escapes (the JSON road of the parser), some hold non-ASCII text,
// and their names give several categories.
struct Lines {
  std::string text;
  std::vector<ScanItem> items;
};

Lines entry_lines(std::size_t count, std::size_t first = 0) {
  static const char* const names[] = {"photo.jpg", "song.mp3", "pack.zip", "notes.txt", "Info.plist", "x"};
  Lines lines;
  for (std::size_t i = first; i < first + count; ++i) {
    std::string path = "/r/d" + std::to_string(i % 50) + "/" + std::string(i % 211, 'p');
    if (i % 97 == 0) path += "tab\there \"q\"";
    if (i % 89 == 0) path += "naïve";
    path += "/" + std::to_string(i) + names[i % 6];
    const uint64_t size = 1000000 - i;
    append_entry_line(lines.text, path, size, size / 2);
    lines.items.push_back({path, size, size / 2, false, scan::storage_category(path)});
  }
  return lines;
}

std::string header(std::size_t count) { return "[5,\"/r\",0,0," + std::to_string(count) + "]\n"; }

std::string cache_file(const TempTree& tree) { return tree.path(scan_index_name("/r")); }

platform::Result<std::optional<LoadedScan>> load(const TempTree& tree,
                                                 const std::atomic<bool>& cancel = never_cancelled) {
  return load_saved_scan(tree.root(), "/r", cancel);
}

// Every line of a text of several MiB comes back in the file's order, whichever writer made it:
// the save's pieces or one plain zlib stream.
TEST(ScanCacheBlocks, ManyBlocksRestoreInTheFileOrder) {
  const Lines lines = entry_lines(40000);
  ASSERT_GT(lines.text.size(), std::size_t{5} << 20) << "the fixture spans several blocks";
  for (const bool saved : {true, false}) {
    SCOPED_TRACE(saved ? "saved" : "one zlib stream");
    TempTree tree;
    if (saved) {
      scan::WalkOutcome outcome;
      outcome.root = "/r";
      outcome.items = lines.items;
      ASSERT_TRUE(save_scan_index(tree.root(), outcome, 5));
    } else {
      write_gz(cache_file(tree), header(lines.items.size()) + lines.text);
    }
    auto loaded = load(tree);
    ASSERT_TRUE(loaded) << loaded.error().text;
    ASSERT_TRUE(*loaded);
    const auto& items = (*loaded)->outcome.items;
    ASSERT_EQ(items.size(), lines.items.size());
    for (std::size_t i = 0; i < items.size(); ++i) ASSERT_EQ(items[i], lines.items[i]) << "line " << i;
  }
}

// A fault deep in the file, blocks after the first, still fails the whole load.
TEST(ScanCacheBlocks, AFaultInALaterBlockFailsTheLoad) {
  const Lines before = entry_lines(30000);
  const Lines after = entry_lines(1000, 30000);
  const std::size_t lines = before.items.size() + after.items.size();
  struct Case {
    const char* what;
    std::string content;
  };
  const std::vector<Case> cases{
      {"a line that does not parse", header(lines + 1) + before.text + "[\"/r/x\",1]\n" + after.text},
      {"a .. component", header(lines + 1) + before.text + "[\"/r/../etc/x\",1,1]\n" + after.text},
      {"a path outside the root", header(lines + 1) + before.text + "[\"/rx/y\",1,1]\n" + after.text},
      {"a NUL in a path", header(lines + 1) + before.text + "[\"/r/a\\u0000b\",1,1]\n" + after.text},
      {"an empty line", header(lines + 1) + before.text + "\n" + after.text},
      {"a line past the cap",
       header(lines + 1) + before.text + "[\"/r/" + std::string(200000, 'a') + "\",1,1]\n" + after.text},
      {"a last line past the cap without its line break",
       header(lines + 1) + before.text + after.text + "[\"/r/" + std::string(max_line_bytes, 'a') + "\",1,1]"},
      {"one entry more than the count", header(lines - 1) + before.text + after.text},
      {"one entry fewer than the count", header(lines + 1) + before.text + after.text},
  };
  for (const auto& c : cases) {
    TempTree tree;
    write_gz(cache_file(tree), c.content);
    auto loaded = load(tree);
    ASSERT_FALSE(loaded) << c.what;
    EXPECT_EQ(loaded.error().kind, ErrorKind::invalid_input) << c.what << ": " << loaded.error().text;
  }
}

// Blocks are parsed side by side but their results are taken in the file's order: of two faults,
// the one nearer the start is reported, whichever block finishes first.
TEST(ScanCacheBlocks, TheFirstFaultInTheFileIsTheOneReported) {
  const Lines lines = entry_lines(30000);
  const std::string outside = "[\"/elsewhere/y\",1,1]\n";
  const std::string unparsable = "[\"/r/y\",1]\n";
  const std::size_t early = 100;
  const std::size_t late = 29000;
  std::size_t early_at = 0;
  std::size_t late_at = 0;
  for (std::size_t i = 0, at = 0; i <= late; ++i) {
    if (i == early) early_at = at;
    if (i == late) late_at = at;
    at = lines.text.find('\n', at) + 1;
  }
  const auto with_faults = [&](const std::string& first, const std::string& second) {
    return header(lines.items.size() + 2) + lines.text.substr(0, early_at) + first +
           lines.text.substr(early_at, late_at - early_at) + second + lines.text.substr(late_at);
  };
  struct Case {
    std::string content;
    const char* reported;
  };
  const std::vector<Case> cases{{with_faults(outside, unparsable), "outside the saved root"},
                                {with_faults(unparsable, outside), "does not parse"}};
  for (const auto& c : cases) {
    TempTree tree;
    write_gz(cache_file(tree), c.content);
    auto loaded = load(tree);
    ASSERT_FALSE(loaded);
    EXPECT_NE(loaded.error().text.find(c.reported), std::string::npos) << loaded.error().text;
  }
}

// Sets four bytes of the gzip trailer: at 8 from the end its CRC, at 4 its length.
void overwrite_trailer(const std::string& path, int from_end, uint32_t value) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(-from_end, std::ios::end);
  const char bytes[4] = {char(value & 0xff), char(value >> 8 & 0xff), char(value >> 16 & 0xff),
                         char(value >> 24 & 0xff)};
  f.write(bytes, 4);
}

// The parsers check the text against the member's CRC and length: a file whose trailer does not
// match what it decompresses to is refused, though every line is sound.
TEST(ScanCacheBlocks, ATrailerThatDoesNotMatchTheTextIsRefused) {
  const Lines lines = entry_lines(3000);
  const std::string content = header(lines.items.size()) + lines.text;
  const uint32_t crc = TextCheck::of(content).crc;
  struct Case {
    const char* what;
    int from_end;
    uint32_t value;
  };
  const std::vector<Case> cases{{"the CRC of other text", 8, crc ^ 1u},
                                {"a length one longer", 4, static_cast<uint32_t>(content.size() + 1)}};
  for (const auto& c : cases) {
    TempTree tree;
    write_gz(cache_file(tree), content);
    ASSERT_TRUE(load(tree)) << "sound before it is damaged";
    overwrite_trailer(cache_file(tree), c.from_end, c.value);
    auto loaded = load(tree);
    ASSERT_FALSE(loaded) << c.what;
    EXPECT_EQ(loaded.error().kind, ErrorKind::invalid_input) << c.what;
  }
}

TEST(ScanCacheBlocks, ACancelDuringTheLoadOfALargeCacheFailsIt) {
  TempTree tree;
  const Lines lines = entry_lines(200000);
  write_gz(cache_file(tree), header(lines.items.size()) + lines.text);
  std::atomic<bool> cancel{false};
  std::atomic<bool> done{false};
  std::thread canceller([&] {
    while (!done && !testing::file_open_in(tree.root())) std::this_thread::yield();
    cancel = true;
  });
  auto loaded = load(tree, cancel);
  done = true;
  canceller.join();
  ASSERT_FALSE(loaded) << "the load finished before the cancel arrived";
  EXPECT_EQ(loaded.error().kind, ErrorKind::cancelled);
}

// The reader on its own, with blocks and a line cap far smaller than a restore's, so that every
// way a line can meet a block's end is met.
class LineBlocks : public ::testing::Test {
 protected:
  static constexpr std::size_t capacity = 16;
  static constexpr std::size_t limit = 8;

  // The blocks the reader hands out for `text`, or its error.
  platform::Result<std::vector<std::string>> blocks_of(const std::string& text, bool check_later = false) {
    write_gz(tree.path("t.gz"), text);
    auto handle = platform::open_user_file(tree.path("t.gz"));
    if (!handle) return handle.error();
    auto reader = GzipLineReader::open(std::move(*handle));
    if (!reader) return reader.error();
    if (check_later) reader->check_blocks_later();
    std::vector<std::string> blocks;
    GzipLineReader::LineBlock block;
    TextCheck check;
    for (;;) {
      auto got = reader->next_lines(block, capacity, limit);
      if (!got) return got.error();
      if (!*got) break;
      blocks.emplace_back(block.text());
      check.append(TextCheck::of(block.text()));
    }
    if (check_later) {
      if (auto verified = reader->verify_blocks(check); !verified) return verified.error();
    }
    return blocks;
  }

  TempTree tree;
};

TEST_F(LineBlocks, BlocksHoldWholeLinesThatJoinIntoTheText) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += std::string(static_cast<std::size_t>(i % limit), 'a' + i % 26) + "\n";
  text += "end";  // the last line without its line break
  for (const bool check_later : {false, true}) {
    auto blocks = blocks_of(text, check_later);
    ASSERT_TRUE(blocks) << blocks.error().text;
    std::string joined;
    for (std::size_t i = 0; i < blocks->size(); ++i) {
      const std::string& b = (*blocks)[i];
      ASSERT_FALSE(b.empty());
      ASSERT_LE(b.size(), capacity);
      if (i + 1 < blocks->size()) {
        ASSERT_EQ(b.back(), '\n') << "block " << i << " ends inside a line";
      }
      joined += b;
    }
    EXPECT_EQ(joined, text);
  }
}

// The longest line of the blocks, its line break included.
std::size_t longest_line(const std::vector<std::string>& blocks) {
  std::size_t longest = 0;
  for (const std::string& b : blocks)
    for (std::size_t at = 0; at < b.size();) {
      const std::size_t end = std::min(b.find('\n', at), b.size() - 1) + 1;
      longest = std::max(longest, end - at);
      at = end;
    }
  return longest;
}

// A line cut at a block's end is held to the cap by the reader, a line inside a block by the
// caller: between the two no line past the cap goes unnoticed, wherever it falls, and a line
// longer than a block always fails in the reader.
TEST_F(LineBlocks, NoLinePastTheCapGoesUnnoticed) {
  const std::string fits = std::string(limit - 1, 'x') + "\n";
  const std::string too_long = std::string(limit, 'y') + "\n";
  for (std::size_t lead = 0; lead < capacity; ++lead) {
    SCOPED_TRACE(lead);
    const std::string start = std::string(lead % limit, 'a') + (lead % limit == 0 ? "" : "\n");
    auto sound = blocks_of(start + fits + fits + fits);
    ASSERT_TRUE(sound) << sound.error().text;
    EXPECT_LE(longest_line(*sound), limit);
    auto refused = blocks_of(start + fits + too_long + fits);
    if (refused) {
      EXPECT_GT(longest_line(*refused), limit);
    } else {
      EXPECT_EQ(refused.error().kind, ErrorKind::invalid_input);
    }
    auto longer_than_a_block = blocks_of(start + std::string(3 * capacity, 'z') + "\n" + fits);
    ASSERT_FALSE(longer_than_a_block);
    EXPECT_EQ(longer_than_a_block.error().kind, ErrorKind::invalid_input);
  }
  auto empty = blocks_of("");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

}  // namespace
}  // namespace sorvane::cache
