// The thumbnail's PNG, written whole in memory. libdeflate compresses the filtered rows in one
// call, several times faster than zlib's streaming encoder at its fastest level, which once took
// half of a preview's time; the picture is small, so holding it filtered costs little.
#include <libdeflate.h>

#include <array>
#include <cstring>
#include <memory>

#include "inspect/image.h"

namespace sorvane::inspect::image {
namespace {

// The colour types of the PNG format by channel count (grey, grey+alpha, RGB, RGBA).
uint8_t colour_type_of(int channels) {
  constexpr std::array<uint8_t, 5> types{0, 0, 4, 2, 6};
  return types[static_cast<std::size_t>(channels)];
}

void put_u32(std::string& out, uint32_t v) {
  const char bytes[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                         static_cast<char>(v)};
  out.append(bytes, 4);
}

// Appends one chunk: length, type, data, and the CRC over type and data.
void put_chunk(std::string& out, const char (&type)[5], const uint8_t* data, std::size_t size) {
  put_u32(out, static_cast<uint32_t>(size));
  const std::size_t type_at = out.size();
  out.append(type, 4);
  out.append(reinterpret_cast<const char*>(data), size);
  const uint32_t crc = libdeflate_crc32(0, out.data() + type_at, size + 4);
  put_u32(out, crc);
}

// Each row gets the Sub filter (the byte one pixel to the left subtracted): on photographs it
// compresses nearly as well as the adaptive choice at a fraction of its cost.
std::vector<uint8_t> filtered_rows(const Pixels& p) {
  const std::size_t bpp = static_cast<std::size_t>(p.channels) * (p.depth / 8);
  const std::size_t row_bytes = bpp * p.size.width;
  std::vector<uint8_t> out((row_bytes + 1) * p.size.height);
  for (uint32_t y = 0; y < p.size.height; ++y) {
    const uint8_t* src = p.data.data() + row_bytes * y;
    uint8_t* dst = out.data() + (row_bytes + 1) * y;
    *dst++ = 1;
    std::memcpy(dst, src, std::min(bpp, row_bytes));
    for (std::size_t i = bpp; i < row_bytes; ++i) dst[i] = static_cast<uint8_t>(src[i] - src[i - bpp]);
  }
  return out;
}

struct CompressorFree {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

}  // namespace

std::optional<std::string> encode_png(const Pixels& p) {
  if (p.channels < 1 || p.channels > 4 || (p.depth != 8 && p.depth != 16) || p.size.width == 0 || p.size.height == 0)
    return std::nullopt;
  const std::vector<uint8_t> rows = filtered_rows(p);
  std::unique_ptr<libdeflate_compressor, CompressorFree> compressor(libdeflate_alloc_compressor(1));
  if (!compressor) return std::nullopt;
  std::vector<uint8_t> idat(libdeflate_zlib_compress_bound(compressor.get(), rows.size()));
  const std::size_t packed =
      libdeflate_zlib_compress(compressor.get(), rows.data(), rows.size(), idat.data(), idat.size());
  if (packed == 0) return std::nullopt;

  std::string out("\x89PNG\r\n\x1a\n", 8);
  out.reserve(8 + 25 + packed + 12 + 12);
  uint8_t header[13] = {};
  for (int i = 0; i < 4; ++i) {
    header[i] = static_cast<uint8_t>(p.size.width >> (24 - 8 * i));
    header[4 + i] = static_cast<uint8_t>(p.size.height >> (24 - 8 * i));
  }
  header[8] = static_cast<uint8_t>(p.depth);
  header[9] = colour_type_of(p.channels);
  // Compression 0 (deflate), filter method 0, no interlacing.
  put_chunk(out, "IHDR", header, sizeof header);
  put_chunk(out, "IDAT", idat.data(), packed);
  put_chunk(out, "IEND", nullptr, 0);
  return out;
}

}  // namespace sorvane::inspect::image
