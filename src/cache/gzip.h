#pragma once
// gzip streams through zlib: a writer that compresses into an open file, and a reader that
// hands out the decompressed text one line at a time with a cap on the line's length, so a
// damaged or hostile file never makes memory grow past the cap.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/result.h"

namespace sorvane::cache {

// One gzip member (no name, comment or extra field) written to `out` through an 8,192-byte
// output buffer. Not thread-safe; `out` must outlive the writer.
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
  struct Stream;
  GzipWriter(const platform::FileHandle& out, std::unique_ptr<Stream> stream);
  platform::Result<void> deflate_input(bool final);
  const platform::FileHandle* out_;
  std::unique_ptr<Stream> stream_;
  std::string input_;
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
