/*
 * Makes small PNG and JPEG files for tests and decodes base64 PNG text back into pixels. Pixel
 * rows are packed without padding in both directions, in the layout libpng reports for the colour
 * type and depth. The libpng work sits in two helpers that turn a library error into false; their
 * callers own the buffers and library structures, release the structures, and then throw or return
 * nullopt. The Exif block is built by hand and serves the JPEG writer as well as callers that want
 * one in a PNG.
 */
#include "support/image_fixtures.h"

#include <png.h>
#include <stdio.h>
// clang-format off
#include <jpeglib.h>  // needs FILE and size_t first
// clang-format on

#include <csetjmp>
#include <cstring>
#include <stdexcept>

namespace sorvane::testing {
namespace {

// Closes the file on every way out of a writer, exceptions included. When opening fails the
// constructor throws, so the destructor never meets a null handle.
struct File {
  explicit File(const std::string& path, const char* mode) : f(std::fopen(path.c_str(), mode)) {
    if (f == nullptr) throw std::runtime_error("cannot open " + path);
  }
  ~File() { std::fclose(f); }
  FILE* f;
};

// Collects 6 bits per character and emits a byte whenever 8 are ready. For "TWFu", T (19) and W
// (22) give 12 bits, of which the top 8 are 77, 'M', and 4 wait for the next character. A
// character outside the alphabet, a line break included, makes the whole result empty.
std::vector<uint8_t> from_base64(const std::string& text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::vector<uint8_t> out;
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    if (c == '=') break;
    const int v = value(c);
    if (v < 0) return {};
    bits = bits << 6 | static_cast<uint32_t>(v);
    if ((count += 6) >= 8) {
      count -= 8;
      out.push_back(static_cast<uint8_t>(bits >> count));
    }
  }
  return out;
}

struct MemoryReader {
  const std::vector<uint8_t>* data;
  std::size_t at = 0;
};

void read_memory(png_structp png, png_bytep out, png_size_t size) {
  auto* r = static_cast<MemoryReader*>(png_get_io_ptr(png));
  // png_error does not return: it jumps back to the setjmp in read_png, so the copy below stays
  // within the data.
  if (r->at + size > r->data->size()) png_error(png, "short");
  std::memcpy(out, r->data->data() + r->at, size);
  r->at += size;
}

// Takes pointers and holds no object with a destructor, because a libpng error leaves by longjmp
// and would skip it. The pixel vector belongs to the caller for that reason.
bool read_png(png_structp png, png_infop info, MemoryReader* reader, DecodedPng* out) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, reader, read_memory);
  png_read_info(png, info);
  out->width = png_get_image_width(png, info);
  out->height = png_get_image_height(png, info);
  out->colour_type = png_get_color_type(png, info);
  out->depth = png_get_bit_depth(png, info);
  const std::size_t row_bytes = png_get_rowbytes(png, info);
  // Sized by libpng's row length, as no conversion is requested: 3 pixels of 8-bit RGB take 9
  // bytes a row.
  out->pixels.resize(row_bytes * out->height);
  for (uint32_t y = 0; y < out->height; ++y) png_read_row(png, out->pixels.data() + y * row_bytes, nullptr);
  return true;
}

// Follows the same longjmp rule as read_png. `pixels` must hold h full rows, since its size is not
// checked here.
bool write_png_file(png_structp png, png_infop info, FILE* f, uint32_t w, uint32_t h, int type, int depth,
                    const std::vector<uint8_t>* pixels, const std::string* exif) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, f);
  png_set_IHDR(png, info, w, h, depth, type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // The chunk has to be set before png_write_info, which writes it out.
  if (!exif->empty())
    png_set_eXIf_1(png, info, static_cast<png_uint_32>(exif->size()),
                   reinterpret_cast<png_bytep>(const_cast<char*>(exif->data())));
  png_write_info(png, info);
  const std::size_t row_bytes = png_get_rowbytes(png, info);
  for (uint32_t y = 0; y < h; ++y) png_write_row(png, pixels->data() + y * row_bytes);
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

void write_png(const std::string& path, uint32_t width, uint32_t height, int colour_type, int depth,
               const std::vector<uint8_t>& pixels, const std::string& exif) {
  File file(path, "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  const bool ok = write_png_file(png, info, file.f, width, height, colour_type, depth, &pixels, &exif);
  // Released before the throw below, so a failed write does not leak them.
  png_destroy_write_struct(&png, &info);
  if (!ok) throw std::runtime_error("cannot write png " + path);
}

void write_plain_png(const std::string& path, uint32_t width, uint32_t height) {
  // Three bytes per pixel, all 0x80: a uniform grey, 12 bytes for 2 by 2.
  write_png(path, width, height, PNG_COLOR_TYPE_RGB, 8, std::vector<uint8_t>(std::size_t{width} * height * 3, 0x80));
}

// Builds a 26-byte TIFF block: byte order mark, 42, the offset 8 of the directory, one entry and a
// zero for "no further directory". `orientation` is not range-checked, so tests can write invalid
// values too.
std::string exif_with_orientation(int orientation, bool little) {
  auto u16 = [&](uint16_t v) {
    // 42 becomes 2A 00 in little-endian order and 00 2A in big-endian.
    return little ? std::string{char(v & 0xFF), char(v >> 8)} : std::string{char(v >> 8), char(v & 0xFF)};
  };
  auto u32 = [&](uint32_t v) { return little ? u16(v & 0xFFFF) + u16(v >> 16) : u16(v >> 16) + u16(v & 0xFFFF); };
  std::string t = little ? "II" : "MM";
  t += u16(42) + u32(8) + u16(1);
  // A 16-bit value fills the first half of the entry's 4-byte field and zeros pad the rest: 6 in
  // big-endian order is 00 06 00 00.
  t += u16(0x0112) + u16(3) + u32(1) + u16(static_cast<uint16_t>(orientation)) + u16(0);
  t += u32(0);
  return t;
}

void write_jpeg(const std::string& path, uint32_t width, uint32_t height, std::optional<int> orientation) {
  File file(path, "wb");
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, file.f);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  // The marker must come after jpeg_start_compress and before the first scanline.
  if (orientation) {
    // The length is given because the literal holds NUL bytes, at which a plain conversion would
    // stop.
    const std::string app1 = std::string("Exif\0\0", 6) + exif_with_orientation(*orientation, false);
    jpeg_write_marker(&cinfo, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(app1.data()),
                      static_cast<unsigned>(app1.size()));
  }
  std::vector<uint8_t> row(std::size_t{width} * 3);
  // Red rises from left to right with green and blue at 0: width 5 gives 0, 63, 127, 191, 255. The
  // max avoids dividing by zero at width 1.
  for (uint32_t x = 0; x < width; ++x) row[x * 3] = static_cast<uint8_t>(x * 255 / std::max(1u, width - 1));
  // The library advances next_scanline, and the same row is written each time.
  while (cinfo.next_scanline < height) {
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&cinfo, &r, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
}

// Text that is not valid base64 decodes to no bytes, so the first read fails and the result is
// nullopt.
std::optional<DecodedPng> decode_base64_png(const std::string& base64) {
  const std::vector<uint8_t> bytes = from_base64(base64);
  MemoryReader reader{&bytes};
  DecodedPng out;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  const bool ok = read_png(png, info, &reader, &out);
  png_destroy_read_struct(&png, &info, nullptr);
  if (!ok) return std::nullopt;
  return out;
}

}  // namespace sorvane::testing
