// JPEG through libjpeg-turbo. Its errors arrive by longjmp (error_exit below), so the functions
// that call into it hold only trivially destructible locals; buffers live in the caller.
#include <stdio.h>  // jpeglib.h needs FILE and size_t first
// clang-format off
#include <jpeglib.h>
// clang-format on

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <memory>

#include "inspect/image.h"

namespace sorvane::inspect::image {
namespace {

constexpr std::size_t input_chunk = 65536;

struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

[[noreturn]] void error_exit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1); }
void silent(j_common_ptr, int) {}
void no_output(j_common_ptr) {}

struct Source {
  jpeg_source_mgr base;
  platform::FileReader* file;
  JOCTET buffer[input_chunk];
};

void init_source(j_decompress_ptr) {}

// Bytes read, or 0 at the end or on a failure; its Result is gone before error_exit may jump.
std::size_t read_some(Source& src) {
  auto n = src.file->read(src.buffer, input_chunk);
  return n ? *n : 0;
}

// A file that ends early is an error: a cut picture must not become a grey thumbnail.
boolean fill_input(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<Source*>(cinfo->src);
  const std::size_t n = read_some(*src);
  if (n == 0) error_exit(reinterpret_cast<j_common_ptr>(cinfo));
  src->base.next_input_byte = src->buffer;
  src->base.bytes_in_buffer = n;
  return TRUE;
}

void skip_input(j_decompress_ptr cinfo, long count) {
  auto* src = reinterpret_cast<Source*>(cinfo->src);
  while (count > static_cast<long>(src->base.bytes_in_buffer)) {
    count -= static_cast<long>(src->base.bytes_in_buffer);
    fill_input(cinfo);
  }
  if (count > 0) {
    src->base.next_input_byte += count;
    src->base.bytes_in_buffer -= static_cast<std::size_t>(count);
  }
}

void term_source(j_decompress_ptr) {}

struct Decoder {
  jpeg_decompress_struct cinfo;
  ErrorManager errors;
  Source source;
  bool created = false;
  ~Decoder() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

int orientation_of(j_decompress_ptr cinfo) {
  static constexpr uint8_t exif_id[] = {'E', 'x', 'i', 'f', 0, 0};
  for (jpeg_saved_marker_ptr m = cinfo->marker_list; m != nullptr; m = m->next) {
    if (m->marker == JPEG_APP0 + 1 && m->data_length >= sizeof exif_id &&
        std::memcmp(m->data, exif_id, sizeof exif_id) == 0)
      return exif_orientation(m->data + sizeof exif_id, m->data_length - sizeof exif_id);
  }
  return 1;
}

bool is_cmyk(J_COLOR_SPACE space) { return space == JCS_CMYK || space == JCS_YCCK; }

bool read_header(Decoder& d, Header& header) {
  if (setjmp(d.errors.jump)) return false;
  jpeg_create_decompress(&d.cinfo);
  d.created = true;
  // Large coefficient buffers (progressive pictures) count against this; past it decoding fails.
  d.cinfo.mem->max_memory_to_use = static_cast<long>(max_decoder_allocation);
  d.cinfo.src = &d.source.base;
  jpeg_save_markers(&d.cinfo, JPEG_APP0 + 1, 0xFFFF);
  jpeg_read_header(&d.cinfo, TRUE);
  header.size = Size{d.cinfo.image_width, d.cinfo.image_height};
  header.channels = d.cinfo.num_components == 1 ? 1 : 3;
  header.depth = 8;
  header.orientation = orientation_of(&d.cinfo);
  return true;
}

// The DCT can shrink by 1/2, 1/4 or 1/8 while decoding; take the most that keeps `need`.
unsigned shrink_for(Size full, Size need) {
  for (unsigned denom : {8u, 4u, 2u})
    if ((full.width + denom - 1) / denom >= need.width && (full.height + denom - 1) / denom >= need.height)
      return denom;
  return 1;
}

bool start(Decoder& d, unsigned denom) {
  if (setjmp(d.errors.jump)) return false;
  d.cinfo.scale_num = 1;
  d.cinfo.scale_denom = denom;
  const J_COLOR_SPACE in = d.cinfo.jpeg_color_space;
  d.cinfo.out_color_space = d.cinfo.num_components == 1 ? JCS_GRAYSCALE : is_cmyk(in) ? JCS_CMYK : JCS_RGB;
  jpeg_start_decompress(&d.cinfo);
  return true;
}

// Adobe writes CMYK inverted; other writers store plain ink amounts.
void cmyk_to_rgb(const uint8_t* in, uint8_t* out, uint32_t width, bool inverted) {
  for (uint32_t x = 0; x < width; ++x, in += 4, out += 3) {
    const unsigned k = inverted ? in[3] : 255u - in[3];
    for (int c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>((inverted ? in[c] : 255u - in[c]) * k / 255);
  }
}

bool read_rows(Decoder& d, Target& target, uint8_t* line, uint8_t* rgb) {
  if (setjmp(d.errors.jump)) return false;
  const bool cmyk = d.cinfo.out_color_space == JCS_CMYK;
  while (d.cinfo.output_scanline < d.cinfo.output_height) {
    JSAMPROW row = line;
    if (jpeg_read_scanlines(&d.cinfo, &row, 1) != 1) return false;
    if (cmyk) cmyk_to_rgb(line, rgb, d.cinfo.output_width, d.cinfo.saw_Adobe_marker);
    target.row(cmyk ? rgb : line);
  }
  jpeg_finish_decompress(&d.cinfo);
  return true;
}

}  // namespace

bool decode_jpeg(platform::FileReader& file, Target& target) {
  auto d = std::make_unique<Decoder>();
  d->cinfo.err = jpeg_std_error(&d->errors.base);
  d->errors.base.error_exit = error_exit;
  d->errors.base.emit_message = silent;
  d->errors.base.output_message = no_output;
  d->source.file = &file;
  d->source.base =
      jpeg_source_mgr{nullptr, 0, init_source, fill_input, skip_input, jpeg_resync_to_restart, term_source};

  Header header;
  if (!read_header(*d, header)) return false;
  if (header.size.width > max_side || header.size.height > max_side) return false;
  const auto need = target.begin(header);
  if (!need || !start(*d, shrink_for(header.size, *need))) return false;
  const Size decoded{d->cinfo.output_width, d->cinfo.output_height};
  if (!target.start_rows(decoded)) return false;
  std::vector<uint8_t> line(static_cast<std::size_t>(decoded.width) * d->cinfo.output_components);
  std::vector<uint8_t> rgb(static_cast<std::size_t>(decoded.width) * 3);
  return read_rows(*d, target, line.data(), rgb.data());
}

}  // namespace sorvane::inspect::image
