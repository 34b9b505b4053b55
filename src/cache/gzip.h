#pragma once
// gzip streams through zlib: a writer that compresses into an open file, and a reader that
// hands out the decompressed text one line at a time with a cap on the line's length, so a
// damaged or hostile file never makes memory grow past the cap.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/files.h"

namespace sorvane::cache {

// One gzip member (no name, comment or extra field) written to `out`, made of pieces that are
// produced and deflated side by side on worker threads. Each piece is primed with the 32 KiB of
// text before it and ends on a byte boundary, so the pieces join into one ordinary deflate
// stream. Not thread-safe; `out` and whatever the queued makers use must outlive the writer.
class GzipWriter {
 public:
  // The text of one piece, and the text just before it in the stream (only its last 32 KiB is
  // used; empty for the first piece).
  struct PieceText {
    std::string text;
    std::string preceding;
  };
  using PieceMaker = std::function<PieceText()>;

  static platform::Result<GzipWriter> create(const platform::FileHandle& out, int level);
  // May throw std::bad_alloc: a moved deque of pieces leaves an empty one behind, which allocates.
  GzipWriter(GzipWriter&&);
  GzipWriter& operator=(GzipWriter&&) = delete;
  // Waits for the pieces still being made.
  ~GzipWriter();

  // Queues the piece that `make` produces on a worker; pieces join in the order queued. Waits
  // for the oldest piece, and writes it, when enough pieces are in flight.
  platform::Result<void> add_piece(PieceMaker make);
  // Ends the stream after the queued pieces and writes the trailer; nothing may follow.
  platform::Result<void> finish();

 private:
  struct Piece;
  static Piece deflate_piece(const PieceMaker& make, int level, bool final);
  GzipWriter(const platform::FileHandle& out, int level);
  platform::Result<void> queue(PieceMaker make, bool final);
  platform::Result<void> write_oldest();
  const platform::FileHandle* out_;
  int level_;
  std::deque<std::future<Piece>> in_flight_;
  unsigned long crc_ = 0;
  uint64_t length_ = 0;
};

// The CRC-32 and length of a run of text, made in parts (on any thread) and joined in order.
struct TextCheck {
  uint32_t crc = 0;
  uint64_t length = 0;
  static TextCheck of(std::string_view text);
  // This check followed by the text of `next`.
  void append(const TextCheck& next);
  friend bool operator==(const TextCheck&, const TextCheck&) = default;
};

// Reads the first gzip member of `file` line by line. Not thread-safe.
class GzipLineReader {
 public:
  static platform::Result<GzipLineReader> open(platform::FileHandle file);
  GzipLineReader(GzipLineReader&&) noexcept;
  GzipLineReader& operator=(GzipLineReader&&) = delete;
  ~GzipLineReader();

  // From now on the stream fails with invalid_input once it would decompress more than `bytes`
  // bytes in all.
  void limit_total(uint64_t bytes) { total_limit_ = bytes; }

  // The next line into `line`, without its "\n"; false at the end of the stream. A line whose
  // length with its "\n" would pass `limit` bytes fails with invalid_input after reading only
  // `limit` bytes of it; so do a damaged or truncated stream.
  platform::Result<bool> next_line(std::string& line, std::size_t limit);

  // Leaves the member's CRC to the caller, who then computes it over the blocks that next_lines
  // hands out (on any thread) and passes it to verify_blocks at the end; the stream is not
  // checked otherwise. Call before the first read.
  void check_blocks_later();
  // After next_lines has answered false: invalid_input unless `blocks`, the check of every block
  // handed out in order, completes the text's CRC and length that the trailer holds.
  platform::Result<void> verify_blocks(const TextCheck& blocks);

  // A run of whole lines handed out at once, for work that splits the text between threads.
  struct LineBlock {
    std::unique_ptr<char[]> bytes;
    std::size_t capacity = 0;
    std::size_t size = 0;
    std::string_view text() const { return {bytes.get(), size}; }
  };
  // Fills `block` (its buffer reused, or made of `capacity` bytes) with the next lines, each
  // ending with its "\n" except the stream's last when it has none; false at the end of the
  // stream. The line cut at the block's end is kept for the next block, and fails with
  // invalid_input once it would pass `limit` bytes with its "\n"; the lines inside a block are
  // left to the caller to hold to `limit`. `capacity` must exceed `limit`. May follow next_line.
  platform::Result<bool> next_lines(LineBlock& block, std::size_t capacity, std::size_t limit);

 private:
  struct Stream;
  GzipLineReader(platform::FileHandle file, std::unique_ptr<Stream> stream);
  platform::Result<std::size_t> inflate_into(char* out, std::size_t room);
  platform::Result<bool> refill();
  platform::FileHandle file_;
  std::unique_ptr<Stream> stream_;
  std::vector<char> input_;
  std::vector<char> output_;
  std::size_t pos_ = 0;   // next unread byte of output_
  std::size_t size_ = 0;  // decompressed bytes held in output_
  std::string cut_;       // the start of the line that next_lines left unfinished
  bool input_done_ = false;
  bool stream_done_ = false;
  uint64_t total_out_ = 0;
  uint64_t read_in_ = 0;  // compressed bytes read from the file
  bool check_later_ = false;
  TextCheck lines_check_;  // of the text next_line handed out, when the blocks' check comes later
  uint64_t total_limit_ = UINT64_MAX;
};

}  // namespace sorvane::cache
