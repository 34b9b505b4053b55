#pragma once
// gzip streams through zlib: a writer that compresses into an open file, and a reader that
// hands out the decompressed text one line at a time with a cap on the line's length, so a
// damaged or hostile file never makes memory grow past the cap.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/result.h"

namespace sorvane::cache {

// One gzip member (no name, comment or extra field) written to `out`. The text is cut into
// 1 MiB pieces that are deflated side by side on worker threads, each primed with the 32 KiB
// before it and ended on a byte boundary, so the pieces join into one ordinary deflate stream.
// Not thread-safe; `out` must outlive the writer.
class GzipWriter {
 public:
  static platform::Result<GzipWriter> create(const platform::FileHandle& out, int level);
  GzipWriter(GzipWriter&&) noexcept;
  GzipWriter& operator=(GzipWriter&&) = delete;
  ~GzipWriter();

  platform::Result<void> write(std::string_view data);
  // Writes the rest of the stream and its trailer; the writer takes no more data after it.
  platform::Result<void> finish();

 private:
  struct Piece;
  static Piece deflate_piece(std::string text, std::string dictionary, int level, bool final);
  GzipWriter(const platform::FileHandle& out, int level);
  void start_piece(bool final);
  platform::Result<void> write_oldest();
  const platform::FileHandle* out_;
  int level_;
  std::string pending_;
  std::string window_;  // the last 32 KiB handed out, the next piece's dictionary
  std::deque<std::future<Piece>> in_flight_;
  unsigned long crc_ = 0;
  uint64_t length_ = 0;
};

// Reads the first gzip member of `file` line by line. Not thread-safe.
class GzipLineReader {
 public:
  static platform::Result<GzipLineReader> open(platform::FileHandle file);
  GzipLineReader(GzipLineReader&&) noexcept;
  GzipLineReader& operator=(GzipLineReader&&) = delete;
  ~GzipLineReader();

  // The next line into `line`, without its "\n"; false at the end of the stream. A line whose
  // length with its "\n" would pass `limit` bytes fails with invalid_input after reading only
  // `limit` bytes of it; so do a damaged or truncated stream.
  platform::Result<bool> next_line(std::string& line, std::size_t limit);

 private:
  struct Stream;
  GzipLineReader(platform::FileHandle file, std::unique_ptr<Stream> stream);
  platform::Result<bool> refill();
  platform::FileHandle file_;
  std::unique_ptr<Stream> stream_;
  std::vector<char> input_;
  std::vector<char> output_;
  std::size_t pos_ = 0;   // next unread byte of output_
  std::size_t size_ = 0;  // decompressed bytes held in output_
  bool input_done_ = false;
  bool stream_done_ = false;
};

}  // namespace sorvane::cache
