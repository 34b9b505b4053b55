// PNG through libpng. libpng reports errors by longjmp, so every function that calls into it
// holds only trivially destructible locals, and anything owning memory lives in the caller.
#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "inspect/image.h"

namespace sorvane::inspect::image {
namespace {

// Every allocation of the decoder counts against one budget; libpng fails cleanly on a null.
struct Budget {
  uint64_t used = 0;
};

png_voidp budget_malloc(png_structp png, png_alloc_size_t size) {
  auto* budget = static_cast<Budget*>(png_get_mem_ptr(png));
  if (size > max_decoder_allocation - budget->used) return nullptr;
  auto* block = static_cast<uint64_t*>(std::malloc(size + sizeof(uint64_t) * 2));
  if (block == nullptr) return nullptr;
  block[0] = size;
  budget->used += size;
  return block + 2;  // keeps 16-byte alignment
}

void budget_free(png_structp png, png_voidp p) {
  if (p == nullptr) return;
  auto* block = static_cast<uint64_t*>(p) - 2;
  static_cast<Budget*>(png_get_mem_ptr(png))->used -= block[0];
  std::free(block);
}

[[noreturn]] void on_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void on_warning(png_structp, png_const_charp) {}

// Bytes read, or 0 at the end or on a failure; its Result is gone before png_error may jump.
png_size_t read_some(platform::FileReader& file, png_bytep out, png_size_t size) {
  auto n = file.read(out, size);
  return n ? *n : 0;
}

void read_from_file(png_structp png, png_bytep out, png_size_t size) {
  auto& file = *static_cast<platform::FileReader*>(png_get_io_ptr(png));
  png_size_t done = 0;
  while (done < size) {
    const png_size_t n = read_some(file, out + done, size - done);
    if (n == 0) png_error(png, "read failed");
    done += n;
  }
}

struct Reader {
  Budget budget;
  platform::FileReader* file = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  bool interlaced = false;
  ~Reader() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
};

int colour_type_of(int channels) {
  switch (channels) {
    case 1:
      return PNG_COLOR_TYPE_GRAY;
    case 2:
      return PNG_COLOR_TYPE_GRAY_ALPHA;
    case 3:
      return PNG_COLOR_TYPE_RGB;
    default:
      return PNG_COLOR_TYPE_RGBA;
  }
}

// Reads up to the pixels and sets the expansions that give the picture its own colour type at
// 8 or 16 bits: palettes become RGB(A), low-depth grey becomes 8-bit, transparency an alpha.
bool read_header(Reader& r, Header& header) {
  if (setjmp(png_jmpbuf(r.png))) return false;
  png_set_read_fn(r.png, r.file, read_from_file);
  png_set_user_limits(r.png, max_side, max_side);
  png_read_info(r.png, r.info);
  const int type = png_get_color_type(r.png, r.info);
  if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(r.png);
  if (type == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(r.png, r.info) < 8) png_set_expand_gray_1_2_4_to_8(r.png);
  if (png_get_valid(r.png, r.info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(r.png);
  r.interlaced = png_set_interlace_handling(r.png) > 1;
  png_read_update_info(r.png, r.info);
  header.size = Size{png_get_image_width(r.png, r.info), png_get_image_height(r.png, r.info)};
  header.channels = png_get_channels(r.png, r.info);
  header.depth = png_get_bit_depth(r.png, r.info);
  png_uint_32 exif_size = 0;
  png_bytep exif = nullptr;
  if (png_get_eXIf_1(r.png, r.info, &exif_size, &exif) != 0) header.orientation = exif_orientation(exif, exif_size);
  return header.depth == 8 || header.depth == 16;
}

bool read_rows(Reader& r, Target& target, uint8_t* row) {
  if (setjmp(png_jmpbuf(r.png))) return false;
  const png_uint_32 height = png_get_image_height(r.png, r.info);
  for (png_uint_32 y = 0; y < height; ++y) {
    png_read_row(r.png, row, nullptr);
    target.row(row);
  }
  return true;
}

// Interlaced pictures arrive in passes, so they are decoded whole before rows go out.
bool read_whole(Reader& r, png_bytepp rows) {
  if (setjmp(png_jmpbuf(r.png))) return false;
  png_read_image(r.png, rows);
  return true;
}

void write_to_string(png_structp png, png_bytep data, png_size_t size) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  bool failed = false;
  try {
    out->append(reinterpret_cast<const char*>(data), size);
  } catch (...) {
    failed = true;
  }
  if (failed) png_error(png, "out of memory");
}
void flush_nothing(png_structp) {}

struct Writer {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~Writer() { png_destroy_write_struct(&png, info != nullptr ? &info : nullptr); }
};

bool write_png(Writer& w, const Pixels& p, std::string* out, const png_bytep* rows) {
  if (setjmp(png_jmpbuf(w.png))) return false;
  png_set_write_fn(w.png, out, write_to_string, flush_nothing);
  png_set_IHDR(w.png, w.info, p.size.width, p.size.height, p.depth, colour_type_of(p.channels), PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Thumbnails are made on demand and thrown away: favour speed over the last bytes.
  png_set_compression_level(w.png, 3);
  png_write_info(w.png, w.info);
  for (uint32_t y = 0; y < p.size.height; ++y) png_write_row(w.png, rows[y]);
  png_write_end(w.png, nullptr);
  return true;
}

}  // namespace

bool decode_png(platform::FileReader& file, Target& target) {
  Reader r;
  r.file = &file;
  r.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning, &r.budget, budget_malloc,
                                   budget_free);
  if (r.png == nullptr) return false;
  r.info = png_create_info_struct(r.png);
  if (r.info == nullptr) return false;
  Header header;
  if (!read_header(r, header)) return false;
  if (!target.begin(header) || !target.start_rows(header.size)) return false;
  const std::size_t row_bytes = png_get_rowbytes(r.png, r.info);
  if (!r.interlaced) {
    std::vector<uint8_t> row(row_bytes);
    return read_rows(r, target, row.data());
  }
  std::vector<uint8_t> pixels(row_bytes * header.size.height);
  std::vector<png_bytep> rows(header.size.height);
  for (uint32_t y = 0; y < header.size.height; ++y) rows[y] = pixels.data() + row_bytes * y;
  if (!read_whole(r, rows.data())) return false;
  for (auto* row : rows) target.row(row);
  return true;
}

std::optional<std::string> encode_png(const Pixels& p) {
  Writer w;
  w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
  if (w.png == nullptr) return std::nullopt;
  w.info = png_create_info_struct(w.png);
  if (w.info == nullptr) return std::nullopt;
  const std::size_t row_bytes = static_cast<std::size_t>(p.size.width) * p.channels * (p.depth / 8);
  std::vector<png_bytep> rows(p.size.height);
  for (uint32_t y = 0; y < p.size.height; ++y) rows[y] = const_cast<png_bytep>(p.data.data() + row_bytes * y);
  std::string out;
  if (!write_png(w, p, &out, rows.data())) return std::nullopt;
  return out;
}

}  // namespace sorvane::inspect::image
