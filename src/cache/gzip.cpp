/*
 * Writes and reads gzip files holding large line-based text. The writer sends its header at once,
 * compresses pieces in parallel on a thread pool and writes them in the order they were queued,
 * joining their CRCs for the trailer that finish adds. The reader inflates one gzip member and
 * hands out its text line by line or in blocks of whole lines. Its CRC check can be put off:
 * check_blocks_later comes before the first read, and verify_blocks after the last, with the
 * caller's check of the blocks.
 */
#include "cache/gzip.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <thread>

#include "runtime/pools.h"

namespace sorvane::cache {
namespace {

using platform::Error;
using platform::ErrorKind;
using platform::Result;

constexpr int gzip_window_bits = 15 + 16;  // a gzip wrapper instead of zlib's own
constexpr int raw_window_bits = -15;       // bare deflate: the writer puts the wrapper on itself
// Deflate cannot refer back further than 32 KiB, so a longer dictionary would gain nothing.
constexpr std::size_t dictionary_size = 32 * 1024;
// Pieces compressed at once; with their text and output this bounds the writer to ~2 x 16 MiB.
const std::size_t max_in_flight = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 16);
constexpr std::size_t read_buffer_size = 64 * 1024;

Error zlib_error(const z_stream& strm, int rc) {
  // zlib may leave `msg` null; zError then supplies the general text for the code.
  std::string text = strm.msg != nullptr ? strm.msg : zError(rc);
  return Error{rc == Z_MEM_ERROR ? ErrorKind::other : ErrorKind::invalid_input, "gzip: " + text, 0};
}

// A deflate stream kept by each pool thread and reset for every piece, so a save does not set
// up and tear down zlib's tables (and their memory) once per piece.
struct ThreadDeflater {
  z_stream strm{};
  // -1 means no stream is open, so there is nothing to end.
  int level = -1;
  ~ThreadDeflater() {
    if (level >= 0) deflateEnd(&strm);
  }
  // The same level only needs a reset; another level ends the old stream and sets up a new one.
  // `level` stays -1 until deflateInit2 succeeds, so a failed start leaves nothing for the
  // destructor to end.
  int start(int wanted) {
    if (level == wanted) return deflateReset(&strm);
    if (level >= 0) deflateEnd(&strm);
    strm = z_stream{};
    level = -1;
    const int rc = deflateInit2(&strm, wanted, Z_DEFLATED, raw_window_bits, 8, Z_DEFAULT_STRATEGY);
    if (rc == Z_OK) level = wanted;
    return rc;
  }
};

}  // namespace

// `crc` and `length` describe the text before compression, as the gzip trailer requires; `bytes`
// holds the compressed output or the error.
struct GzipWriter::Piece {
  Result<std::string> bytes = std::string();
  unsigned long crc = 0;
  std::size_t length = 0;
};

// Runs on a pool thread. An empty `make` stands for the closing piece, which has no text.
GzipWriter::Piece GzipWriter::deflate_piece(const PieceMaker& make, int level, bool final) {
  PieceText made = make ? make() : PieceText{};
  std::string& text = made.text;
  // Keeps the end of the preceding text: of 100 KiB, the part from 68 KiB on. It must be the text
  // directly before this piece, because the reader inflates all pieces as one stream and resolves
  // back references against what it has just produced.
  const std::size_t keep = std::min(made.preceding.size(), dictionary_size);
  const std::string_view dictionary(made.preceding.data() + made.preceding.size() - keep, keep);
  GzipWriter::Piece piece;
  piece.length = text.size();
  piece.crc = crc32_z(0, reinterpret_cast<const Bytef*>(text.data()), text.size());
  thread_local ThreadDeflater deflater;
  z_stream& strm = deflater.strm;
  if (const int rc = deflater.start(level); rc != Z_OK) {
    piece.bytes = zlib_error(strm, rc);
    return piece;
  }
  if (!dictionary.empty())
    deflateSetDictionary(&strm, reinterpret_cast<const Bytef*>(dictionary.data()),
                         static_cast<uInt>(dictionary.size()));
  std::string out(deflateBound(&strm, text.size()) + 64, '\0');
  strm.next_in = reinterpret_cast<Bytef*>(text.data());
  strm.avail_in = static_cast<uInt>(text.size());
  std::size_t produced = 0;
  for (;;) {
    // Set again in each round because growing `out` may move it; the first `produced` bytes are
    // kept.
    strm.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
    strm.avail_out = static_cast<uInt>(out.size() - produced);
    // A sync flush ends the piece on a byte boundary without a final block, so the next piece's
    // bytes can follow directly. Only the closing piece finishes the stream.
    const int rc = deflate(&strm, final ? Z_FINISH : Z_SYNC_FLUSH);
    produced = out.size() - strm.avail_out;
    if (rc == Z_STREAM_ERROR) {
      piece.bytes = zlib_error(strm, rc);
      break;
    }
    // A flush is complete only when zlib leaves output room unused; a full buffer may mean that
    // more is waiting, so the buffer is doubled and deflate called again.
    const bool done = final ? rc == Z_STREAM_END : (strm.avail_in == 0 && strm.avail_out != 0);
    if (done) {
      out.resize(produced);
      piece.bytes = std::move(out);
      break;
    }
    out.resize(out.size() * 2);
  }
  return piece;
}

namespace {

void put_le32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

}  // namespace

Result<GzipWriter> GzipWriter::create(const platform::FileHandle& out, int level) {
  if (level < 0 || level > 9) return Error{ErrorKind::invalid_input, "gzip: bad compression level", 0};
  // ID1 ID2, deflate, no flags, no time, XFL (4: fastest, 2: best), OS 3 (Unix).
  const char header[10] = {'\x1f', '\x8b', 8, 0, 0, 0, 0, 0, static_cast<char>(level == 1 ? 4 : level == 9 ? 2 : 0), 3};
  if (auto w = out.write_all(std::string_view(header, sizeof header)); !w) return w.error();
  return GzipWriter(out, level);
}

// Keeps a pointer to the handle, which must therefore outlive the writer.
GzipWriter::GzipWriter(const platform::FileHandle& out, int level) : out_(&out), level_(level) {}

GzipWriter::GzipWriter(GzipWriter&&) = default;

// The makers use the caller's data: none may still run when the writer is gone.
GzipWriter::~GzipWriter() {
  // Waits without get(), so a maker's exception still in the queue is not rethrown from the
  // destructor.
  for (auto& piece : in_flight_) piece.wait();
}

Result<void> GzipWriter::queue(PieceMaker make, bool final) {
  auto promise = std::make_shared<std::promise<Piece>>();
  // The future is queued before the work starts, so the file follows the order of the calls,
  // whichever piece is ready first.
  in_flight_.push_back(promise->get_future());
  // Captures the level by value and not the writer, so the writer can be moved while pieces run.
  handoff_pool().submit([promise, make = std::move(make), level = level_, final] {
    try {
      promise->set_value(deflate_piece(make, level, final));
    } catch (...) {
      promise->set_exception(std::current_exception());
    }
  });
  // Holds the caller back: with a bound of 8, the eighth call waits for the first piece and writes
  // it.
  if (in_flight_.size() < max_in_flight) return {};
  return write_oldest();
}

// An error returned here may belong to an earlier piece, since it is the oldest one that gets
// written.
Result<void> GzipWriter::add_piece(PieceMaker make) { return queue(std::move(make), false); }

// The piece leaves the queue before its result is taken, which throws when its maker failed.
Result<void> GzipWriter::write_oldest() {
  auto oldest = std::move(in_flight_.front());
  in_flight_.pop_front();
  Piece piece = oldest.get();
  if (!piece.bytes) return piece.bytes.error();
  // Gives the CRC of the joined text without reading it again. The result depends on the order, so
  // it must follow the order of writing.
  crc_ = crc32_combine(crc_, piece.crc, static_cast<z_off_t>(piece.length));
  length_ += piece.length;
  return out_->write_all(*piece.bytes);
}

Result<void> GzipWriter::finish() {
  // An empty closing piece ends the stream with its final block.
  if (auto q = queue(nullptr, true); !q) return q;
  // The trailer covers the whole text, so every queued piece has to be written first.
  while (!in_flight_.empty())
    if (auto w = write_oldest(); !w) return w;
  std::string trailer;
  put_le32(trailer, static_cast<uint32_t>(crc_));
  // gzip stores the length modulo 2^32: 5 GiB of text is recorded as 1 GiB.
  put_le32(trailer, static_cast<uint32_t>(length_));
  return out_->write_all(trailer);
}

TextCheck TextCheck::of(std::string_view text) {
  return {static_cast<uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(text.data()), text.size())), text.size()};
}

// `next` must cover the text that directly follows this one; swapping the two gives another CRC.
void TextCheck::append(const TextCheck& next) {
  crc = static_cast<uint32_t>(crc32_combine(crc, next.crc, static_cast<z_off_t>(next.length)));
  length += next.length;
}

// Lives on the heap because zlib's inner state points back to its z_stream, whose address must not
// change when the reader moves. `open` keeps the destructor from ending a stream that was never
// set up.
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

// Decompresses into `out` until at least one byte is there; 0 when the member has ended.
Result<std::size_t> GzipLineReader::inflate_into(char* out, std::size_t room) {
  z_stream& strm = stream_->strm;
  while (!stream_done_) {
    if (strm.avail_in == 0 && !input_done_) {
      auto n = file_.read(input_.data(), input_.size());
      if (!n) return n.error();
      if (*n == 0) input_done_ = true;
      // Counts compressed bytes, from which verify_blocks works out where the trailer lies.
      read_in_ += *n;
      strm.next_in = reinterpret_cast<Bytef*>(input_.data());
      strm.avail_in = static_cast<uInt>(*n);
    }
    strm.next_out = reinterpret_cast<Bytef*>(out);
    // zlib counts output room in 32 bits, so a larger room is offered in part.
    strm.avail_out = static_cast<uInt>(std::min<std::size_t>(room, UINT32_MAX));
    const uInt offered = strm.avail_out;
    const int rc = inflate(&strm, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) {
      // Ends at the first member; whatever follows it in the file is not decompressed.
      stream_done_ = true;
    } else if (rc == Z_BUF_ERROR && input_done_ && strm.avail_in == 0) {
      return Error{ErrorKind::invalid_input, "gzip: unexpected end of file", 0};
    } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
      return zlib_error(strm, rc);
    }
    const std::size_t produced = offered - strm.avail_out;
    total_out_ += produced;
    if (total_out_ > total_limit_) return Error{ErrorKind::invalid_input, "gzip: the stream expands past its bound", 0};
    // A round may yield nothing, for example when the input held only header bytes; the loop then
    // goes on.
    if (produced > 0) return produced;
    if (input_done_ && strm.avail_in == 0 && !stream_done_)
      return Error{ErrorKind::invalid_input, "gzip: unexpected end of file", 0};
  }
  return std::size_t{0};
}

// Decompresses the next piece into output_; false when the member has ended.
Result<bool> GzipLineReader::refill() {
  auto n = inflate_into(output_.data(), output_.size());
  if (!n) return n.error();
  pos_ = 0;
  size_ = *n;
  return size_ > 0;
}

Result<bool> GzipLineReader::next_line(std::string& line, std::size_t limit) {
  line.clear();
  for (;;) {
    if (pos_ == size_) {
      auto more = refill();
      if (!more) return more.error();
      // A last line without a newline is still handed out; false comes only when nothing was
      // collected.
      if (!*more) return !line.empty();
    }
    const char* start = output_.data() + pos_;
    const std::size_t available = size_ - pos_;
    const auto* newline = static_cast<const char*>(std::memchr(start, '\n', available));
    const std::size_t chunk = newline != nullptr ? static_cast<std::size_t>(newline - start) : available;
    // The newline counts: with a limit of 10, nine characters and a newline fit, ten and a newline
    // do not. Tested before the append, so `line` never outgrows the limit.
    if (line.size() + chunk + (newline != nullptr ? 1 : 0) > limit)
      return Error{ErrorKind::invalid_input, "line longer than " + std::to_string(limit) + " bytes", 0};
    line.append(start, chunk);
    const std::size_t taken = chunk + (newline != nullptr ? 1 : 0);
    if (check_later_) lines_check_.append(TextCheck::of(std::string_view(start, taken)));
    pos_ += taken;
    if (newline != nullptr) return true;
  }
}

// zlib then neither computes nor compares the trailer's CRC and length: verify_blocks does.
void GzipLineReader::check_blocks_later() {
  inflateValidate(&stream_->strm, 0);
  // Must be set before the first line is read, or that text would be missing from lines_check_ and
  // verify_blocks would report damage.
  check_later_ = true;
}

Result<void> GzipLineReader::verify_blocks(const TextCheck& blocks) {
  const auto damaged = [] { return Error{ErrorKind::invalid_input, "gzip: the text does not match its check", 0}; };
  // The check covers the whole text, so it fails while any of it is still unread or held in cut_.
  if (!stream_done_ || pos_ != size_ || !cut_.empty()) return damaged();
  TextCheck whole = lines_check_;
  whole.append(blocks);
  // The trailer is the last 8 bytes inflate consumed.
  const uint64_t consumed = read_in_ - stream_->strm.avail_in;
  if (consumed < 8) return damaged();
  unsigned char trailer[8];
  auto n = file_.read_at(trailer, sizeof trailer, consumed - sizeof trailer);
  if (!n) return n.error();
  if (*n != sizeof trailer) return damaged();
  const auto le32 = [&](int at) {
    return uint32_t(trailer[at]) | uint32_t(trailer[at + 1]) << 8 | uint32_t(trailer[at + 2]) << 16 |
           uint32_t(trailer[at + 3]) << 24;
  };
  // The full length is compared with what was inflated, since the trailer holds only its low 32
  // bits.
  if (whole.length != total_out_ || le32(0) != whole.crc || le32(4) != static_cast<uint32_t>(whole.length))
    return damaged();
  return {};
}

// Does not add to lines_check_: the caller computes the blocks' check for verify_blocks. Do not go
// back to next_line afterwards, as it does not look at cut_.
Result<bool> GzipLineReader::next_lines(LineBlock& block, std::size_t capacity, std::size_t limit) {
  if (!block.bytes || block.capacity < capacity) {
    block.bytes = std::make_unique_for_overwrite<char[]>(capacity);
    block.capacity = capacity;
  }
  char* out = block.bytes.get();
  // The text goes in by age: the line cut off last time, then what next_line left in output_, then
  // newly inflated bytes.
  std::size_t filled = cut_.size();
  std::memcpy(out, cut_.data(), filled);
  cut_.clear();
  const std::size_t held = std::min(size_ - pos_, block.capacity - filled);
  std::memcpy(out + filled, output_.data() + pos_, held);
  pos_ += held;
  filled += held;
  while (filled < block.capacity && !stream_done_) {
    auto n = inflate_into(out + filled, block.capacity - filled);
    if (!n) return n.error();
    filled += *n;
  }
  block.size = filled;
  // The last block takes all that remains, even a line without a newline.
  if (stream_done_ && pos_ == size_) return filled > 0;
  // The block is full here (capacity > limit), so a cut line that fits the limit leaves lines before it.
  const std::size_t last = block.text().rfind('\n');
  const std::size_t end = last == std::string_view::npos ? 0 : last + 1;
  // With a limit of 10, a cut line of nine bytes can still end in a newline, while one of ten is
  // already too long.
  if (filled - end >= limit)
    return Error{ErrorKind::invalid_input, "line longer than " + std::to_string(limit) + " bytes", 0};
  cut_.assign(out + end, filled - end);
  block.size = end;
  return true;
}

}  // namespace sorvane::cache
