#pragma once
// Pictures made in the test itself with libpng and libjpeg, and a reader for thumbnails.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sorvane::testing {

// Writes a PNG of `pixels` (rows packed; 16-bit samples big-endian) with this libpng colour type
// and bit depth; `exif` (TIFF bytes) goes into an eXIf chunk when not empty.
void write_png(const std::string& path, uint32_t width, uint32_t height, int colour_type, int depth,
               const std::vector<uint8_t>& pixels, const std::string& exif = "");
// A PNG of one colour at 8-bit RGB.
void write_plain_png(const std::string& path, uint32_t width, uint32_t height);
// Writes an 8-bit RGB JPEG of one colour, with an Exif segment holding `orientation` when set.
void write_jpeg(const std::string& path, uint32_t width, uint32_t height, std::optional<int> orientation = {});
// TIFF bytes of an EXIF block holding only the orientation tag.
std::string exif_with_orientation(int orientation, bool little_endian = true);

struct DecodedPng {
  uint32_t width = 0;
  uint32_t height = 0;
  int colour_type = -1;
  int depth = 0;
  std::vector<uint8_t> pixels;  // as stored: 16-bit samples big-endian
};
// Reads a PNG from its base64 text; nullopt when it is not one.
std::optional<DecodedPng> decode_base64_png(const std::string& base64);

}  // namespace sorvane::testing
