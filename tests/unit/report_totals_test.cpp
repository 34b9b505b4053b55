// Folder totals of the storage report: what a folder's text is, and sums that never wrap; and
// the texts written without building a JSON value (folder lines, the scan's answer).
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "base/json.h"
#include "runtime/answer.h"
#include "scanning/scan_result.h"
#include "scanning/storage_report.h"

namespace sorvane::scan {
namespace {

// Items handed to the report's tally as a walk hands them over.
ReportTotals tally_of(const std::vector<ScanItem>& items, char separator) {
  ReportTotals tally(separator);
  for (const ScanItem& item : items) {
    const auto cut = item.path.rfind(separator);
    const std::string_view name = std::string_view(item.path).substr(cut == std::string::npos ? 0 : cut + 1);
    const auto depth = static_cast<std::size_t>(std::count(item.path.begin(), item.path.end(), separator));
    tally.take(WalkedItem{item.path, name, item.size, item.cat, depth});
  }
  tally.finish();
  return tally;
}

TEST(FolderTotals, DirectFilesOnlyCutAtTheLastSeparatorAndSaturating) {
  constexpr uint64_t max = std::numeric_limits<uint64_t>::max();
  const std::vector<ScanItem> items{
      {R"(C:\a.txt)", 4, 4, false, Category::documents},
      {R"(C:\Data\x.jpg)", max - 1, 0, false, Category::photos},
      {R"(C:\Data\sub\y.jpg)", 7, 0, false, Category::photos},
      {R"(C:\Data\z.jpg)", 9, 0, false, Category::photos},
      {R"(C:\Data\w.txt)", 1, 0, false, Category::documents},
      {"C:loose", 2, 0, false, Category::other},  // a drive-relative root: no separator at all
  };
  const ReportTotals tally = tally_of(items, '\\');
  const FolderTotals& totals = tally.totals();
  ASSERT_EQ(totals.size(), 4u);
  const auto bytes = [&](std::string_view folder, Category c) {
    const auto& sums = totals.at(std::string(folder));
    EXPECT_TRUE(sums.present & (1u << static_cast<int>(c)));
    return sums.bytes[static_cast<std::size_t>(c)];
  };
  EXPECT_EQ(bytes("C:", Category::documents), 4u);
  EXPECT_EQ(bytes(R"(C:\Data)", Category::photos), max);
  EXPECT_EQ(bytes(R"(C:\Data)", Category::documents), 1u);
  EXPECT_EQ(totals.at(R"(C:\Data)").present,
            (1u << static_cast<int>(Category::photos)) | (1u << static_cast<int>(Category::documents)));
  EXPECT_EQ(bytes(R"(C:\Data\sub)", Category::photos), 7u);
  EXPECT_EQ(bytes("", Category::other), 2u);
  EXPECT_EQ(folder_line_text(R"(C:\Data)", Category::photos, 5), R"(["C:\\Data","Photos",5])");
}

// A device backup found among items that came before and after its marker files relabels the
// files in it and in the folders below it, in the totals and in the largest items alike; a folder
// beside it whose name only begins like it keeps its own categories, and so do the files of a
// folder with two of the three markers.
TEST(FolderTotals, DeviceBackupsRelabelTheirFoldersAndLargestItems) {
  const std::vector<ScanItem> items{
      {"/b/dev/sub/big.mp4", 900, 900, false, Category::movies_video},
      {"/b/dev/Info.plist", 3, 3, false, Category::other},
      {"/b/dev/photo.jpg", 5, 5, false, Category::photos},
      {"/b/dev/Manifest.plist", 2, 2, false, Category::other},
      {"/b/dev/Manifest.db", 1, 1, false, Category::other},
      {"/b/dev2/clip.mp4", 800, 800, false, Category::movies_video},
      {"/b/half/Info.plist", 4, 4, false, Category::other},
      {"/b/half/Manifest.db", 6, 6, false, Category::other},
  };
  const ReportTotals tally = tally_of(items, '/');
  constexpr auto ios = static_cast<std::size_t>(Category::ios_backups);
  const auto& dev = tally.totals().at("/b/dev");
  EXPECT_EQ(dev.bytes[ios], 11u);
  EXPECT_EQ(dev.present, 1u << ios);
  EXPECT_EQ(tally.totals().at("/b/dev/sub").bytes[ios], 900u);
  EXPECT_EQ(tally.totals().at("/b/dev2").present, 1u << static_cast<int>(Category::movies_video));
  EXPECT_EQ(tally.totals().at("/b/half").present, 1u << static_cast<int>(Category::other));

  using Row = std::pair<std::string, Category>;
  std::vector<Row> largest;
  for (const ScanItem& item : tally.largest()) largest.emplace_back(item.path, item.cat);
  const std::vector<Row> expected{
      {"/b/dev/sub/big.mp4", Category::ios_backups},    {"/b/dev2/clip.mp4", Category::movies_video},
      {"/b/half/Manifest.db", Category::other},         {"/b/dev/photo.jpg", Category::ios_backups},
      {"/b/half/Info.plist", Category::other},          {"/b/dev/Info.plist", Category::ios_backups},
      {"/b/dev/Manifest.plist", Category::ios_backups}, {"/b/dev/Manifest.db", Category::ios_backups}};
  EXPECT_EQ(largest, expected);
}

// Folder lines are written without building a JSON value; they read exactly as the JSON
// writer writes the same array, escapes and replaced bytes of text that is not UTF-8 included.
TEST(FolderLines, ReadAsTheJsonWriterWritesThem) {
  const std::string_view folders[] = {
      "/home/user/Photos",
      R"(C:\Data\say "hi")",
      "tab\there\nline\rret\bback\fform\x01\x1f\x7f end",
      "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x93\xb7",
      "bad \xff byte",
      "cut \xe6\x97",
      "",
  };
  for (const std::string_view folder : folders) {
    for (const auto& [cat, bytes] : {std::pair{Category::photos, uint64_t{0}}, {Category::ios_backups, uint64_t(-1)}}) {
      const MapJson line{folder, label(cat), bytes};
      EXPECT_EQ(folder_line_text(folder, cat, bytes), line.dump(-1, ' ', false, MapJson::error_handler_t::replace))
          << folder;
    }
  }
}

// The report object is written directly too; it reads exactly as the JSON writer writes the
// same members as a map, in byte order, whatever its texts hold.
TEST(ReportObjectText, ReadsAsTheJsonWriterWritesTheMap) {
  constexpr uint64_t max = std::numeric_limits<uint64_t>::max();
  WalkOutcome full;
  full.denied = {"/home/say \"hi\"", "/home/bad \xff byte", "tab\there\x01\x7f"};
  full.errors = max;
  full.skipped = 2;
  const std::vector<ScanItem> largest = {{"/home/caf\xc3\xa9/\xf0\x9f\x93\xb7.jpg", max, 3, false, Category::photos},
                                         {"/home/cut \xe6\x97\\x", 0, 0, true, Category::ios_backups},
                                         {"", 7, 7, false, Category::archives_installers}};
  struct Case {
    const WalkOutcome* outcome;
    uint64_t count;
    std::string_view root;
    std::span<const ScanItem> largest;
  };
  const WalkOutcome empty;
  for (const Case& c : {Case{&full, max, "/home/\xc3 \"r\"", largest}, Case{&empty, 0, "", {}}}) {
    MapJson items = MapJson::array();
    for (const ScanItem& item : c.largest)
      items.push_back(
          MapJson{{"cat", label(item.cat)}, {"path", item.path}, {"size", item.size}, {"summary", item.summary}});
    const MapJson report{
        {"count", c.count}, {"denied", c.outcome->denied},  {"errors", c.outcome->errors}, {"largest", items},
        {"root", c.root},   {"skipped", c.outcome->skipped}};
    EXPECT_EQ(report_object_text(*c.outcome, c.count, c.root, c.largest),
              report.dump(-1, ' ', false, MapJson::error_handler_t::replace));
  }
}

// The scan's answer is written directly; it reads exactly as the JSON writer writes the record
// in declared order, whatever its texts hold, and reads back as that record.
TEST(ScanResultText, ReadsAsTheJsonWriterWritesTheRecord) {
  constexpr uint64_t max = std::numeric_limits<uint64_t>::max();
  ScanResult full;
  full.root = "/home/say \"hi\"\\\x01";
  full.items = {{"/home/caf\xc3\xa9/\xf0\x9f\x93\xb7.jpg", max, 3, false, Category::photos},
                {"/home/bad \xff byte\tcut \xe6\x97", 0, 0, true, Category::ios_backups},
                {"", 7, 7, false, Category::other}};
  full.count = 3;
  full.skipped = 2;
  full.errors = max;
  full.allocated = true;
  full.cached = true;
  full.stamp = 1'700'000'000;
  full.saved = false;
  full.history_failed = true;
  full.sources = {{"Steam games", "/home/g\x80", 5, 1}, {"Project dependencies", "/home/n", 0, 0}};
  full.capacity = platform::DiskSpace{max, 0};
  const ScanResult empty;  // no items, no sources, no capacity

  for (const ScanResult* r : {static_cast<const ScanResult*>(&full), &empty}) {
    Json items = Json::array();
    for (const ScanItem& item : r->items)
      items.push_back(
          Json{{"path", item.path}, {"size", item.size}, {"summary", item.summary}, {"cat", label(item.cat)}});
    Json sources = Json::array();
    for (const auto& group : r->sources)
      sources.push_back(
          Json{{"kind", group.kind}, {"path", group.path}, {"bytes", group.bytes}, {"files", group.files}});
    const Json record{{"root", r->root},
                      {"items", items},
                      {"count", r->count},
                      {"skipped", r->skipped},
                      {"errors", r->errors},
                      {"allocated", r->allocated},
                      {"cached", r->cached},
                      {"stamp", r->stamp},
                      {"saved", r->saved},
                      {"history_failed", r->history_failed},
                      {"sources", sources},
                      {"capacity", r->capacity ? Json::array({r->capacity->total, r->capacity->free}) : Json(nullptr)}};
    const std::string text = to_json_text(*r);
    EXPECT_EQ(text, dump_json(record));
    const Answer answer = Answer::ok_text(text);
    std::string written;
    answer.append_value(written);
    EXPECT_EQ(written, text);
    EXPECT_EQ(answer.value(), Json::parse(dump_json(record)));
  }
}

}  // namespace
}  // namespace sorvane::scan
