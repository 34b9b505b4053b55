// The one EXIF fact a thumbnail needs: the orientation tag of the first image directory.
#include "inspect/image.h"

namespace sorvane::inspect::image {
namespace {

constexpr uint16_t orientation_tag = 0x0112;
constexpr uint16_t type_short = 3;

class TiffReader {
 public:
  TiffReader(const uint8_t* data, std::size_t size, bool little) : data_(data), size_(size), little_(little) {}
  // The subtraction comes after the offset test, so neither side can wrap as offset + n could.
  // With 20 bytes, offset 14 and n 12 ask whether 12 <= 6, which fails.
  bool has(std::size_t offset, std::size_t n) const { return offset <= size_ && n <= size_ - offset; }
  // Does no bounds check of its own: callers must first establish the range, through has() or the
  // minimum size.
  uint16_t u16(std::size_t at) const {
    return little_ ? static_cast<uint16_t>(data_[at] | data_[at + 1] << 8)
                   : static_cast<uint16_t>(data_[at] << 8 | data_[at + 1]);
  }
  uint32_t u32(std::size_t at) const {
    return little_ ? static_cast<uint32_t>(u16(at) | static_cast<uint32_t>(u16(at + 2)) << 16)
                   : static_cast<uint32_t>(static_cast<uint32_t>(u16(at)) << 16 | u16(at + 2));
  }

 private:
  const uint8_t* data_;
  std::size_t size_;
  bool little_;
};

}  // namespace

int exif_orientation(const uint8_t* data, std::size_t size) {
  if (data == nullptr || size < 8) return 1;
  const bool little = data[0] == 'I' && data[1] == 'I';
  if (!little && !(data[0] == 'M' && data[1] == 'M')) return 1;
  const TiffReader tiff(data, size, little);
  if (tiff.u16(2) != 42) return 1;
  const std::size_t ifd = tiff.u32(4);
  if (!tiff.has(ifd, 2)) return 1;
  const uint16_t entries = tiff.u16(ifd);
  for (uint16_t i = 0; i < entries; ++i) {
    // Entries are 12 bytes each, after the two-byte count. With the directory at 8, entry 1 starts
    // at 8 + 2 + 12 = 22.
    const std::size_t entry = ifd + 2 + static_cast<std::size_t>(i) * 12;
    if (!tiff.has(entry, 12)) return 1;
    if (tiff.u16(entry) != orientation_tag) continue;
    if (tiff.u16(entry + 2) != type_short || tiff.u32(entry + 4) < 1) return 1;
    // A SHORT sits in the first two bytes of the four-byte value field in either byte order, so
    // reading u32 here would be wrong for big-endian data.
    const uint16_t value = tiff.u16(entry + 8);
    return value >= 1 && value <= 8 ? value : 1;
  }
  return 1;
}

}  // namespace sorvane::inspect::image
