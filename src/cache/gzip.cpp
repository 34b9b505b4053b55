#include "cache/gzip.h"

#include <zlib.h>

#include <cstring>

namespace sorvane::cache {
namespace {

using platform::Error;
using platform::ErrorKind;
using platform::Result;

constexpr int gzip_window_bits = 15 + 16;  // a gzip wrapper instead of zlib's own
constexpr std::size_t output_buffer_size = 8192;
constexpr std::size_t pending_input_size = 64 * 1024;
constexpr std::size_t read_buffer_size = 64 * 1024;

Error zlib_error(const z_stream& strm, int rc) {
  std::string text = strm.msg != nullptr ? strm.msg : zError(rc);
  return Error{rc == Z_MEM_ERROR ? ErrorKind::other : ErrorKind::invalid_input, "gzip: " + text, 0};
}

}  // namespace

struct GzipWriter::Stream {
  z_stream strm{};
  unsigned char out[output_buffer_size];
  bool open = false;
  ~Stream() {
    if (open) deflateEnd(&strm);
  }
};

Result<GzipWriter> GzipWriter::create(const platform::FileHandle& out, int level) {
  auto stream = std::make_unique<Stream>();
  const int rc = deflateInit2(&stream->strm, level, Z_DEFLATED, gzip_window_bits, 8, Z_DEFAULT_STRATEGY);
  if (rc != Z_OK) return zlib_error(stream->strm, rc);
  stream->open = true;
  return GzipWriter(out, std::move(stream));
}

GzipWriter::GzipWriter(const platform::FileHandle& out, std::unique_ptr<Stream> stream)
    : out_(&out), stream_(std::move(stream)) {
  input_.reserve(pending_input_size);
}

GzipWriter::GzipWriter(GzipWriter&&) noexcept = default;
GzipWriter::~GzipWriter() = default;

Result<void> GzipWriter::write(std::string_view data) {
  input_.append(data);
  if (input_.size() < pending_input_size) return {};
  return deflate_input(false);
}

Result<void> GzipWriter::finish() { return deflate_input(true); }

Result<void> GzipWriter::deflate_input(bool final) {
  z_stream& strm = stream_->strm;
  strm.next_in = reinterpret_cast<Bytef*>(input_.data());
  strm.avail_in = static_cast<uInt>(input_.size());
  const int flush = final ? Z_FINISH : Z_NO_FLUSH;
  for (;;) {
    strm.next_out = stream_->out;
    strm.avail_out = output_buffer_size;
    const int rc = deflate(&strm, flush);
    if (rc == Z_STREAM_ERROR) return zlib_error(strm, rc);
    const std::size_t produced = output_buffer_size - strm.avail_out;
    if (produced > 0) {
      auto written = out_->write_all(std::string_view(reinterpret_cast<const char*>(stream_->out), produced));
      if (!written) return written;
    }
    if (final ? rc == Z_STREAM_END : (strm.avail_out != 0 && strm.avail_in == 0)) break;
  }
  input_.clear();
  return {};
}

struct GzipLineReader::Stream {
  z_stream strm{};
  bool open = false;
  ~Stream() {
    if (open) inflateEnd(&strm);
  }
};

Result<GzipLineReader> GzipLineReader::open(platform::FileHandle file) {
  auto stream = std::make_unique<Stream>();
  const int rc = inflateInit2(&stream->strm, gzip_window_bits);
  if (rc != Z_OK) return zlib_error(stream->strm, rc);
  stream->open = true;
  file.advise_sequential();
  return GzipLineReader(std::move(file), std::move(stream));
}

GzipLineReader::GzipLineReader(platform::FileHandle file, std::unique_ptr<Stream> stream)
    : file_(std::move(file)), stream_(std::move(stream)), input_(read_buffer_size), output_(read_buffer_size) {}

GzipLineReader::GzipLineReader(GzipLineReader&&) noexcept = default;
GzipLineReader::~GzipLineReader() = default;

// Decompresses the next piece into output_; false when the member has ended.
Result<bool> GzipLineReader::refill() {
  z_stream& strm = stream_->strm;
  while (!stream_done_) {
    if (strm.avail_in == 0 && !input_done_) {
      auto n = file_.read(input_.data(), input_.size());
      if (!n) return n.error();
      if (*n == 0) input_done_ = true;
      strm.next_in = reinterpret_cast<Bytef*>(input_.data());
      strm.avail_in = static_cast<uInt>(*n);
    }
    strm.next_out = reinterpret_cast<Bytef*>(output_.data());
    strm.avail_out = static_cast<uInt>(output_.size());
    const int rc = inflate(&strm, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) {
      stream_done_ = true;
    } else if (rc == Z_BUF_ERROR && input_done_ && strm.avail_in == 0) {
      return Error{ErrorKind::invalid_input, "gzip: unexpected end of file", 0};
    } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
      return zlib_error(strm, rc);
    }
    pos_ = 0;
    size_ = output_.size() - strm.avail_out;
    if (size_ > 0) return true;
    if (input_done_ && strm.avail_in == 0 && !stream_done_)
      return Error{ErrorKind::invalid_input, "gzip: unexpected end of file", 0};
  }
  return false;
}

Result<bool> GzipLineReader::next_line(std::string& line, std::size_t limit) {
  line.clear();
  for (;;) {
    if (pos_ == size_) {
      auto more = refill();
      if (!more) return more.error();
      if (!*more) return !line.empty();
    }
    const char* start = output_.data() + pos_;
    const std::size_t available = size_ - pos_;
    const auto* newline = static_cast<const char*>(std::memchr(start, '\n', available));
    const std::size_t chunk = newline != nullptr ? static_cast<std::size_t>(newline - start) : available;
    if (line.size() + chunk + (newline != nullptr ? 1 : 0) > limit)
      return Error{ErrorKind::invalid_input, "line longer than " + std::to_string(limit) + " bytes", 0};
    line.append(start, chunk);
    if (newline != nullptr) {
      pos_ += chunk + 1;
      return true;
    }
    pos_ = size_;
  }
}

}  // namespace sorvane::cache
