#pragma once
// The pieces a thumbnail is made of: decoders that stream rows into a target, the box-filter
// scaler, EXIF orientation and the PNG encoder. Internal to this library.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"

namespace sorvane::inspect::image {

inline constexpr uint64_t max_decoder_allocation = 134'217'728;  // 128 MiB
inline constexpr uint32_t max_side = 12'000;
inline constexpr uint64_t max_decoded_bytes = 104'857'600;  // 100 MiB of pixel data

struct Size {
  uint32_t width = 0;
  uint32_t height = 0;
};

// A picture as decoded: `channels` samples a pixel (1 grey, 2 grey+alpha, 3 RGB, 4 RGBA) of
// `depth` bits (8, or 16 stored big-endian), and its EXIF orientation (1 to 8).
struct Header {
  Size size;
  int channels = 0;
  int depth = 8;
  int orientation = 1;
  uint64_t bytes_per_pixel() const { return static_cast<uint64_t>(channels) * (depth / 8); }
};

// Receives one picture from a decoder. Never throws into a decoder.
class Target {
 public:
  virtual ~Target() = default;
  // The picture's facts before any pixel is decoded: the smallest decoded size the target can
  // use (a decoder may shrink while decoding, never below it), or nullopt to stop.
  virtual std::optional<Size> begin(const Header& header) = 0;
  // The size the rows will actually have; false stops the decode.
  virtual bool start_rows(Size decoded) = 0;
  // One row, top to bottom, in the header's sample format.
  virtual void row(const uint8_t* samples) = 0;
};

// Decode the PNG or JPEG read from `file` into `target`; false on any failure (a failed read too),
// including a picture beyond the limits above. Never crashes on malformed input.
bool decode_png(platform::FileReader& file, Target& target);
bool decode_jpeg(platform::FileReader& file, Target& target);

// The orientation tag (1 to 8) of EXIF data starting at its TIFF header; 1 when there is none or
// the data cannot be read.
int exif_orientation(const uint8_t* data, std::size_t size);

// Pixels of a picture in a header's sample format, rows packed.
struct Pixels {
  Size size;
  int channels = 0;
  int depth = 8;
  std::vector<uint8_t> data;
};

// Area-average (box filter) resampling of rows streamed in order into `out`.
class BoxScaler {
 public:
  BoxScaler(Size source, Size out, int channels, int depth);
  void add_row(const uint8_t* samples);
  Pixels finish() const;

 private:
  struct Span {
    uint32_t first;
    uint32_t count;
    std::size_t weights;  // index of its first weight
  };
  double sample(const uint8_t* samples, std::size_t index) const;
  Size source_, out_;
  int channels_, depth_;
  double scale_y_;
  std::vector<Span> columns_;
  std::vector<double> column_weights_;
  std::vector<double> row_sum_;  // one source row scaled across
  std::vector<double> acc_;      // every output sample, weighted sums
  uint32_t next_row_ = 0;
};

// `pixels` turned and mirrored as EXIF `orientation` asks; 5 to 8 swap width and height.
Pixels orient(const Pixels& pixels, int orientation);

// PNG file bytes of `pixels`, same colour type and depth; nullopt when encoding fails.
std::optional<std::string> encode_png(const Pixels& pixels);

// The output size of fitting `source` into a side×side square, proportions kept, each side
// rounded half up and at least 1.
Size fit_in_square(Size source, uint32_t side);

}  // namespace sorvane::inspect::image
