// The browsing and inspection commands through the dispatcher over a current scan set in place
// (its root and item list filled directly), so the lock use and the answers' JSON are covered.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include "runtime/dispatch.h"
#include "scan/current_scan.h"
#include "support/image_fixtures.h"
#include "support/scan_items.h"
#include "support/temp_tree.h"
#include "support/test_app.h"

namespace sorvane {
namespace {

using scan::Category;
using scan::ScanItem;

// The one application of this test program, as the process owns one.
testing::TestApp& test_app() {
  // Built on the first call and shared by all tests of the program, so a scan left in place by one
  // test would be seen by the next.
  static testing::TestApp instance;
  return instance;
}

Answer call(const std::string& name, Json args) { return test_app().call(name, std::move(args)); }
app::AppState& state() { return test_app().state; }

using testing::file_item;

class BrowseDispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    state().scan.set_root(tree.root());
    const std::string base = tree.root();
    std::vector<ScanItem> items;
    // The sizes fall from 1000 to 950, so insertion order and largest-first order agree: "Report
    // 50" comes last of the reports, one past a page of 50.
    for (int i = 0; i < 51; ++i)
      items.push_back(file_item(base + "/Docs/Report " + std::to_string(i) + ".txt", 1000 - i));
    items.push_back(file_item(tree.file("notes/readme.md", "# Hello"), 7));
    state().scan.replace_items(std::move(items));
  }
  // Empties the item list because the application outlives the fixture. The root stays set until
  // the next SetUp replaces it.
  void TearDown() override { state().scan.replace_items({}); }
  testing::TempTree tree;
};

TEST_F(BrowseDispatch, FindFilesPagesAndSearches) {
  // The query is in capitals while the paths say "Report", so the 51 matches depend on a search
  // that ignores case. The readme does not match.
  const Json args{{"root", tree.root()}, {"category", nullptr}, {"query", "REPORT"},
                  {"cursor", nullptr},   {"direct", false},     {"beyondMap", false}};
  const Answer first = call("find_files", args);
  ASSERT_TRUE(first.is_ok()) << first.error();
  EXPECT_EQ(first.value()["items"].size(), 50u);
  EXPECT_EQ(first.value()["next"], 50);
  // The cursor goes back just as the first answer gave it. Starting at 50 of 51 matches leaves one
  // item and a null cursor.
  Json next_args = args;
  next_args["cursor"] = first.value()["next"];
  const Answer second = call("find_files", next_args);
  ASSERT_EQ(second.value()["items"].size(), 1u);
  EXPECT_EQ(second.value()["items"][0]["path"], tree.root() + "/Docs/Report 50.txt");
  EXPECT_EQ(second.value()["next"], nullptr);

  // A root that holds none of the scanned items gives an empty page, not an error.
  Json outside = args;
  outside["root"] = "/nowhere";
  EXPECT_EQ(call("find_files", outside).value(), (Json{{"items", Json::array()}, {"next", nullptr}}));
  const Answer map = call("expand", Json{{"root", tree.root() + "/notes"}});
  ASSERT_EQ(map.value().size(), 1u);
  // Comparing the dumped text, not the parsed value, also pins the order of the keys.
  EXPECT_EQ(dump_json(map.value()[0]),
            R"({"path":")" + tree.root() + R"(/notes/readme.md","size":7,"summary":false,"cat":"Documents"})");
}

TEST_F(BrowseDispatch, FileDetailOfAScannedFileAndOfAFifoInItsPlace) {
  const std::string path = tree.path("notes/readme.md");
  const Answer detail = call("file_detail", Json{{"path", path}});
  ASSERT_TRUE(detail.is_ok()) << detail.error();
  EXPECT_EQ(detail.value()["logical"], 7);
  EXPECT_EQ(detail.value()["text"], "# Hello");
  EXPECT_EQ(detail.value()["image"], nullptr);

  // The item list still names this path, but a FIFO now stands there. A plain blocking open for
  // reading would wait for a writer that never comes, so a hang here is a failure too.
  std::filesystem::remove(path);
  tree.fifo("notes/readme.md");
  const Answer fifo = call("file_detail", Json{{"path", path}});
  // The error is read only when there is one; an unexpected success becomes an empty string and
  // fails the comparison.
  EXPECT_EQ(fifo.is_ok() ? "" : fifo.error(), "File changed, moved, or is no longer local. Scan again to refresh.");
}

TEST_F(BrowseDispatch, RevealChecksTheFolderFirst) {
  const Answer outside = call("reveal_file", Json{{"path", "/etc"}});
  EXPECT_EQ(outside.is_ok() ? "" : outside.error(), "Outside the current scan.");
  // The folder exists on disk below the root, but no scanned item lies in it, which gives a
  // different refusal from a path outside the root.
  tree.folder("empty");
  const Answer empty = call("reveal_file", Json{{"path", tree.path("empty")}});
  EXPECT_EQ(empty.is_ok() ? "" : empty.error(), "Folder unavailable in the current scan.");
}

TEST_F(BrowseDispatch, PicturePreview) {
  const std::string path = tree.path("pics/wide.png");
  std::filesystem::create_directories(tree.path("pics"));
  testing::write_plain_png(path, 100, 50);
  // Takes a copy of the list. What lock() returns is a temporary that ends with this statement, so
  // it is no longer held when replace_items is called.
  auto items = *state().scan.items.lock();
  items.push_back(file_item(path, std::filesystem::file_size(path), Category::photos));
  state().scan.replace_items(std::move(items));
  const Answer detail = call("file_detail", Json{{"path", path}});
  ASSERT_TRUE(detail.is_ok()) << detail.error();
  const auto png = testing::decode_base64_png(detail.value()["image"].get<std::string>());
  ASSERT_TRUE(png);
  // The 100 by 50 picture comes back 12.8 times as large on both sides, so the preview enlarges
  // small pictures and keeps their 2:1 shape.
  EXPECT_EQ(png->width, 1280u);
  EXPECT_EQ(png->height, 640u);
}

}  // namespace
}  // namespace sorvane
