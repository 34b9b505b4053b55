// Checking scanned files against the disk, details, excerpts and thumbnails.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <filesystem>

#include "base/utf8.h"
#include "inspect/base64.h"
#include "inspect/file_detail.h"
#include "inspect/image.h"
#include "inspect/thumbnail.h"
#include "inspect/verify.h"
#include "support/fake_file_system.h"
#include "support/faulty_reader.h"
#include "support/image_fixtures.h"
#include "support/temp_tree.h"

namespace sorvane::inspect {
namespace {

using scan::ScanItem;
using testing::TempTree;

// The one size fills both size fields and the category is fixed, so a test varies only the path,
// the size and the summary flag.
ScanItem item(const std::string& path, uint64_t logical, bool summary = false) {
  return ScanItem{path, logical, logical, summary, scan::Category::documents};
}

// Success becomes the empty string, so a table row whose expected text is "" demands success. The
// two overloads serve the file check, which returns metadata, and the folder check, which returns
// no value.
std::string error_of(const platform::Result<platform::Metadata>& r) { return r ? "" : r.error().text; }
std::string error_of(const platform::Result<void>& r) { return r ? "" : r.error().text; }

TEST(VerifyScannedFile, AnswersTheFirstFailingSentence) {
  TempTree t;
  const std::string kept = t.file("docs/kept.txt", "hello");
  const std::string gone = t.file("docs/gone.txt", "hello");
  const std::string grown = t.file("docs/grown.txt", "hello, longer now");
  const std::string fifo = t.fifo("docs/pipe.txt");
  const std::string moved = t.file("real/inner.txt", "hello");
  std::filesystem::remove(gone);
  t.symlink("linked", t.path("real"));
  // The file behind the link holds exactly the 5 bytes its item lists, so a size comparison cannot
  // refuse it: the linked folder in its path has to.
  const std::string under_link = t.path("linked/inner.txt");
  const std::vector<ScanItem> items{item(kept, 5), item(gone, 5),       item(grown, 5),
                                    item(fifo, 0), item(under_link, 5), item(t.path("docs/summary"), 9, true)};

  // The summary path is in the list, yet it answers like a path that was never scanned. The grown
  // file is 17 bytes against the 5 listed, while the deleted one has a sentence of its own.
  const struct {
    std::string path;
    const char* text;
  } cases[] = {
      {t.path("docs/unknown.txt"), outside_scan_text},
      {t.path("docs/summary"), outside_scan_text},
      {gone, file_unavailable_text},
      {grown, file_changed_text},
      {fifo, file_changed_text},
      {under_link, file_changed_text},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(verify_scanned_file(c.path, items)), c.text) << c.path;

  auto ok = verify_scanned_file(kept, items);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->length, 5u);
}

TEST(VerifyScannedFile, PlaceholdersOnTheFileOrAboveItFail) {
  TempTree t;
  const std::string file = t.file("a/b/c.txt", "abc");
  const std::vector<ScanItem> items{item(file, 3)};
  // Each round marks one place, the file itself, a folder two levels up or the root, on a fresh
  // fake, so every mark has to be found alone. The file on disk still matches its item.
  for (const std::string& marked : {file, t.path("a"), t.root()}) {
    testing::FakeFileSystem fs;
    fs.add_attributes(marked, platform::attr::recall_on_data_access);
    EXPECT_EQ(error_of(verify_scanned_file(file, items, fs)), file_changed_text) << marked;
  }
  // A folder on the way whose metadata cannot be read answers as a change, not as an unavailable
  // file, although the file is still there with the right length.
  testing::FakeFileSystem denied;
  denied.deny_metadata(t.path("a/b"));
  EXPECT_EQ(error_of(verify_scanned_file(file, items, denied)), file_changed_text);
}

TEST(VerifyScannedFolder, ChecksPlaceThenFolderThenFile) {
  TempTree t;
  const std::string file = t.file("scan/docs/a.txt", "abc");
  t.folder("scan/empty");
  t.symlink("scan/junction", t.path("scan/docs"));
  const std::string root = t.path("scan");
  const std::vector<ScanItem> items{item(file, 3)};
  // The rows cover a relative path, places beside the root, one that merely shares its spelling
  // ("scan2" begins with "scan"), and a ".." path that would lead back inside but is refused. The
  // empty folder is inside and on disk, but no item lies below it. The root itself and a listed
  // file pass too.
  const struct {
    std::string path;
    std::string text;
  } cases[] = {
      {"scan/docs", folder_outside_text},
      {t.path("elsewhere"), folder_outside_text},
      {t.path("scan2"), folder_outside_text},
      {t.path("scan/docs/../docs"), folder_outside_text},
      {t.path("scan/empty"), folder_unavailable_text},
      {t.path("scan/junction"), outside_scan_text},
      {t.path("scan/docs"), ""},
      {root, ""},
      {file, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(verify_scanned_folder(c.path, root, items)), c.text) << c.path;

  // The same folder passed in the table above, so the offline attribute alone makes the difference
  // here.
  testing::FakeFileSystem fs;
  fs.add_attributes(t.path("scan/docs"), platform::attr::offline);
  EXPECT_EQ(error_of(verify_scanned_folder(t.path("scan/docs"), root, items, fs)), folder_unavailable_text);
}

TEST(LossyUtf8, ReplacesEachInvalidSequenceOnce) {
  // A truncated but so far valid sequence gives one U+FFFD (EF BF BD), while bytes that can never
  // start or continue a sequence there are replaced one by one. The literal around \xFF is split
  // because a hex escape would otherwise take the following "b" as another digit.
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"cut \xE2\x82", "cut \xEF\xBF\xBD"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate: three bad bytes
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(lossy_utf8(c.in), c.out);
}

TEST(Base64, PadsToFourCharacters) {
  EXPECT_EQ(base64_encode(""), "");
  EXPECT_EQ(base64_encode("f"), "Zg==");
  EXPECT_EQ(base64_encode("fo"), "Zm8=");
  EXPECT_EQ(base64_encode("foo"), "Zm9v");
  // Four bytes make two groups: FF FE FD gives "//79" and the lone FC gives "/A==". Bytes above 7F
  // must be handled as unsigned for this to hold.
  EXPECT_EQ(base64_encode("\xFF\xFE\xFD\xFC"), "//79/A==");
}

// Reads the metadata immediately before the preview, so the two agree. A test that needs stale or
// altered metadata calls file_preview itself.
FileDetail preview_of(const std::string& path) {
  auto meta = platform::read_metadata(path);
  EXPECT_TRUE(meta);
  return file_preview(path, *meta);
}

TEST(FilePreview, TextExcerpts) {
  TempTree t;
  std::string long_text(40'000, 'a');
  long_text[32'767] = '\xC3';  // the first byte of a two-byte letter, cut by the limit
  long_text[32'768] = '\xA9';
  // The limit counts the file's bytes before repair: 32,768 are read, and the lone lead byte at
  // the end grows to the three bytes of U+FFFD, so the text is 32,770 bytes long.
  EXPECT_EQ(*preview_of(t.file("long.log", long_text)).text, std::string(32'767, 'a') + "\xEF\xBF\xBD");
  // The length 5 is passed because a string built from the literal alone would stop at the zero
  // byte. That byte makes the preview drop the text in spite of the extension.
  EXPECT_EQ(preview_of(t.file("nul.txt", std::string("ab\0cd", 5))).text, std::nullopt);
  // An empty file has a text that is empty, which differs from having no text at all.
  EXPECT_EQ(preview_of(t.file("empty.txt", "")).text, std::string());
  EXPECT_EQ(preview_of(t.file("File.TXT", "upper")).text, std::string("upper"));
  // A leading dot starts the name, not an extension, so this file does not count as a text type.
  EXPECT_EQ(preview_of(t.file(".txt", "hidden")).text, std::nullopt);
  const FileDetail other = preview_of(t.file("data.bin", "bytes"));
  EXPECT_EQ(other.text, std::nullopt);
  EXPECT_EQ(other.image, std::nullopt);
  EXPECT_EQ(other.logical, 5u);
}

TEST(FilePreview, ReadsNothingFromAFileSwappedAfterTheCheck) {
  TempTree t;
  const std::string path = t.file("notes.md", "first");
  auto checked = platform::read_metadata(path);
  ASSERT_TRUE(checked);
  t.file("other.md", "other");                        // made while the first still exists, so it cannot reuse its inode
  std::filesystem::rename(t.path("other.md"), path);  // same length, another file
  // The name is unchanged and both files hold 5 bytes, so neither extension nor length can reveal
  // the swap; the preview has to compare something else in the metadata.
  EXPECT_EQ(file_preview(path, *checked).text, std::nullopt);
}

TEST(FilePreview, FactsAndJson) {
  TempTree t;
  const std::string path = t.file("a.csv", "x,y");
  ::chmod(path.c_str(), 0444);
  platform::Metadata m = *platform::read_metadata(path);
  // Ten seconds before 1970 comes out as null in the JSON, not as a negative number. The creation
  // time below loses its fraction of a second.
  m.last_write = platform::filetime_from_unix(-10, 0);
  m.creation = platform::filetime_from_unix(1'700'000'000, 5);
  const Json j = to_json(file_preview(path, m));
  // The comparison is on the written text, so the order of the keys and the explicit nulls are
  // part of what is checked.
  EXPECT_EQ(dump_json(j), R"({"logical":3,"allocated":null,"exclusive":null,"created":1700000000,"modified":null,)"
                          R"("readonly":true,"text":"x,y","image":null})");
}

// EXPECT is used because gtest's ASSERT macros need a function returning void. After a failure an
// empty picture is returned, so the caller's own checks still run.
testing::DecodedPng thumbnail_of(const std::string& path, uint32_t side) {
  auto b64 = image_thumbnail(path, side);
  EXPECT_TRUE(b64) << path;
  auto png = b64 ? testing::decode_base64_png(*b64) : std::nullopt;
  EXPECT_TRUE(png);
  return png.value_or(testing::DecodedPng{});
}

TEST(ImageThumbnail, FitsTheSquareKeepingProportions) {
  TempTree t;
  const std::string path = t.path("wide.png");
  testing::write_plain_png(path, 100, 50);
  // Both requested sides exceed the 100-pixel width, so both results are enlargements: by 12.8 to
  // 1280×640 and by 1.12 to 112×56.
  const auto big = thumbnail_of(path, 1280);
  EXPECT_EQ(big.width, 1280u);
  EXPECT_EQ(big.height, 640u);
  const auto small = thumbnail_of(path, 112);
  EXPECT_EQ(small.width, 112u);
  EXPECT_EQ(small.height, 56u);
  std::filesystem::copy_file(path, t.path("Photo.PNG"));
  EXPECT_EQ(thumbnail_of(t.path("Photo.PNG"), 112).width, 112u);
}

TEST(ImageThumbnail, BoxFilterAveragesTheCoveredArea) {
  TempTree t;
  const std::string path = t.path("check.png");
  // A 4×2 grey picture: columns 0 and 255 alternating; halved it averages each pair.
  testing::write_png(path, 4, 2, PNG_COLOR_TYPE_GRAY, 8, {0, 255, 0, 255, 255, 0, 255, 0});
  const auto half = thumbnail_of(path, 2);
  ASSERT_EQ(half.width, 2u);
  ASSERT_EQ(half.height, 1u);
  // Each output pixel covers a 2×2 block holding 0, 255, 255 and 0. The mean is 510 / 4 = 127.5,
  // which must round up to 128.
  EXPECT_EQ(half.pixels, (std::vector<uint8_t>{128, 128}));
  // Enlarged 2×1 → 4×2: each source pixel covers a 2×2 block.
  testing::write_png(t.path("two.png"), 2, 1, PNG_COLOR_TYPE_GRAY, 8, {10, 200});
  EXPECT_EQ(thumbnail_of(t.path("two.png"), 4).pixels, (std::vector<uint8_t>{10, 10, 200, 200, 10, 10, 200, 200}));
}

TEST(ImageThumbnail, KeepsColourTypeAndDepth) {
  TempTree t;
  // The bytes per pixel are channels times depth / 8, for example 3 × 2 = 6 for RGB at 16 bits;
  // the pixel buffer must match the type and depth given to the writer.
  const struct {
    int type, depth, bytes_per_pixel;
  } cases[] = {
      {PNG_COLOR_TYPE_RGB, 16, 6}, {PNG_COLOR_TYPE_GRAY_ALPHA, 8, 2}, {PNG_COLOR_TYPE_GRAY_ALPHA, 16, 4},
      {PNG_COLOR_TYPE_RGBA, 8, 4}, {PNG_COLOR_TYPE_GRAY, 16, 2},
  };
  for (const auto& c : cases) {
    const std::string path = t.path("pic" + std::to_string(c.type) + "_" + std::to_string(c.depth) + ".png");
    std::vector<uint8_t> pixels(8 * 4 * c.bytes_per_pixel);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 37);
    testing::write_png(path, 8, 4, c.type, c.depth, pixels);
    const auto out = thumbnail_of(path, 16);
    EXPECT_EQ(out.colour_type, c.type) << path;
    EXPECT_EQ(out.depth, c.depth) << path;
    EXPECT_EQ(out.width, 16u);
  }
}

TEST(ImageThumbnail, OrientationTurnsThePicture) {
  TempTree t;
  testing::write_jpeg(t.path("turned.jpg"), 200, 100, 6);
  // Turning makes the 200×100 picture 100×200 before it is fitted, so the height takes the full
  // 1280 and the width becomes 640.
  const auto turned = thumbnail_of(t.path("turned.jpg"), 1280);
  EXPECT_EQ(turned.width, 640u);
  EXPECT_EQ(turned.height, 1280u);
  testing::write_jpeg(t.path("plain.jpeg"), 200, 100);
  EXPECT_EQ(thumbnail_of(t.path("plain.jpeg"), 1280).width, 1280u);

  // Orientation 6 turns a quarter clockwise: the white left column becomes the top row.
  std::vector<uint8_t> px(4 * 2, 0);
  // Rows are 4 samples long, so indexes 0 and 4 are the left column of the two rows. Turned, the
  // picture is 2×4 and already fits the side of 4, so no scaling blurs the values compared below.
  px[0] = px[4] = 255;
  testing::write_png(t.path("turned.png"), 4, 2, PNG_COLOR_TYPE_GRAY, 8, px, testing::exif_with_orientation(6));
  const auto p = thumbnail_of(t.path("turned.png"), 4);
  ASSERT_EQ(p.width, 2u);
  ASSERT_EQ(p.height, 4u);
  EXPECT_EQ(p.pixels, (std::vector<uint8_t>{255, 255, 0, 0, 0, 0, 0, 0}));
}

TEST(ImageThumbnail, FailuresGiveNothing) {
  TempTree t;
  // The content must be what the extension promises: a valid PNG named .jpg fails, and so does a
  // valid JPEG named .png.
  testing::write_plain_png(t.path("png.jpg"), 10, 10);
  EXPECT_EQ(image_thumbnail(t.path("png.jpg"), 1280), std::nullopt);
  testing::write_jpeg(t.path("jpeg.png"), 10, 10);
  EXPECT_EQ(image_thumbnail(t.path("jpeg.png"), 1280), std::nullopt);
  testing::write_plain_png(t.path("wide.png"), 12'001, 1);
  EXPECT_EQ(image_thumbnail(t.path("wide.png"), 1280), std::nullopt);
  // The limit on a side is inclusive: 12,000 passes where 12,001 fails. Scaled to 1280 the height
  // would be about 0.1 pixel, and a thumbnail must still come out.
  testing::write_plain_png(t.path("edge.png"), 12'000, 1);
  EXPECT_NE(image_thumbnail(t.path("edge.png"), 1280), std::nullopt);
  // 6,000 × 2,200 RGBA at 16 bits is 105.6 MB of pixels, above the decoded-size cap.
  testing::write_png(t.path("huge.png"), 6'000, 2'200, PNG_COLOR_TYPE_RGBA, 16,
                     std::vector<uint8_t>(std::size_t{6'000} * 2'200 * 8));
  // Both sides are below 12,000, so the side limit cannot be what refuses this picture.
  EXPECT_EQ(image_thumbnail(t.path("huge.png"), 1280), std::nullopt);

  testing::write_plain_png(t.path("whole.png"), 64, 64);
  // The first half still begins like a proper file of its type, so the error shows up only while
  // reading on. A partly decoded picture must not be returned.
  const std::string bytes = testing::read_text(t.path("whole.png"));
  t.file("cut.png", bytes.substr(0, bytes.size() / 2));
  EXPECT_EQ(image_thumbnail(t.path("cut.png"), 64), std::nullopt);
  testing::write_jpeg(t.path("whole.jpg"), 64, 64);
  const std::string jpeg = testing::read_text(t.path("whole.jpg"));
  t.file("cut.jpg", jpeg.substr(0, jpeg.size() / 2));
  EXPECT_EQ(image_thumbnail(t.path("cut.jpg"), 64), std::nullopt);
  // 0x89 is the first byte of the PNG signature, so the first byte matches and the second does
  // not.
  t.file("noise.png", std::string(5000, '\x89'));
  EXPECT_EQ(image_thumbnail(t.path("noise.png"), 64), std::nullopt);
  // Opening a FIFO for reading normally waits for a writer, and none comes here, so the call must
  // also return without hanging.
  t.fifo("pipe.png");
  EXPECT_EQ(image_thumbnail(t.path("pipe.png"), 64), std::nullopt);
  EXPECT_EQ(image_thumbnail(t.path("missing.png"), 64), std::nullopt);
}

// Collects what a decoder hands over: the header, the row size and every row's first sample.
class CountingTarget final : public image::Target {
 public:
  // Asks for the picture at its own size, so the number of rows delivered equals the height in the
  // header.
  std::optional<image::Size> begin(const image::Header& header) override {
    channels = header.channels;
    return header.size;
  }
  bool start_rows(image::Size decoded) override {
    size = decoded;
    return true;
  }
  // One sample is kept per row, so the length of the list counts the rows and its values reveal a
  // row that was decoded differently.
  void row(const uint8_t* samples) override { first_samples.push_back(samples[0]); }
  int channels = 0;
  image::Size size;
  std::vector<uint8_t> first_samples;
};

// Short reads must not change a picture; a failed read, wherever it comes, gives no picture.
TEST(ImageDecoders, ShortReadsDecodeAlikeAndAFailedReadFails) {
  testing::TempTree t;
  testing::write_plain_png(t.path("a.png"), 40, 30);
  testing::write_jpeg(t.path("a.jpg"), 40, 30);
  using Decode = bool (*)(platform::FileReader&, image::Target&);
  const std::pair<const char*, Decode> decoders[] = {{"a.png", image::decode_png}, {"a.jpg", image::decode_jpeg}};
  for (const auto& [name, decode] : decoders) {
    SCOPED_TRACE(name);
    const std::string bytes = testing::file_bytes(t.path(name));
    ASSERT_FALSE(bytes.empty());
    testing::FaultyReader whole(bytes);
    CountingTarget expected;
    ASSERT_TRUE(decode(whole, expected));
    EXPECT_EQ(expected.size.width, 40u);
    EXPECT_EQ(expected.first_samples.size(), 30u);

    testing::FaultyReader piecemeal(bytes);
    piecemeal.short_from_call(1, 7);
    CountingTarget pieces;
    ASSERT_TRUE(decode(piecemeal, pieces));
    // More calls than the undisturbed run prove that the short reads really happened; without this
    // the equal rows would show nothing.
    EXPECT_GT(piecemeal.calls(), whole.calls());
    EXPECT_EQ(pieces.first_samples, expected.first_samples);

    // The first read, an early one and the last one the decoder needs.
    for (std::size_t call : {std::size_t{1}, std::size_t{3}, piecemeal.calls()}) {
      testing::FaultyReader failing(bytes);
      // The same short reads as in the piecemeal run keep the call numbers aligned, so
      // piecemeal.calls() hits the last read of a decode known to succeed.
      failing.short_from_call(1, 7).fail_on_call(call);
      CountingTarget target;
      EXPECT_FALSE(decode(failing, target)) << "failing read " << call;
    }
  }
}

TEST(FilePreview, PicturesOfImageTypesOnly) {
  TempTree t;
  testing::write_plain_png(t.path("a.png"), 100, 50);
  EXPECT_NE(preview_of(t.path("a.png")).image, std::nullopt);
  // The copy has the same bytes as a.png, so only the extension can account for the missing image.
  std::filesystem::copy_file(t.path("a.png"), t.path("a.apng"));
  EXPECT_EQ(preview_of(t.path("a.apng")).image, std::nullopt);  // thumbnails only, not a preview type
}

}  // namespace
}  // namespace sorvane::inspect
