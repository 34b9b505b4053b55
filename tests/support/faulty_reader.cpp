/*
 * Serves bytes from memory through the reader interface, counting calls to decide when to fail or
 * cut a read short, and loads whole files for comparison.
 */
#include "support/faulty_reader.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

namespace sorvane::testing {

FaultyReader& FaultyReader::fail_on_call(std::size_t call) {
  fail_from_ = call;
  return *this;
}

FaultyReader& FaultyReader::short_from_call(std::size_t call, std::size_t most) {
  short_from_ = call;
  // A limit of 0 would look like the end of the data.
  short_most_ = std::max<std::size_t>(most, 1);
  return *this;
}

platform::Result<std::size_t> FaultyReader::read(void* buffer, std::size_t size) {
  ++calls_;
  // A failing call is counted but leaves the offset alone.
  if (fail_from_ && calls_ >= *fail_from_)
    return platform::Error{platform::ErrorKind::io, "Input/output error (os error 5)", 5};
  std::size_t n = std::min(size, bytes_.size() - offset_);
  // With 10 bytes left and a limit of 4, large reads return 4, 4, 2, then 0.
  if (short_from_ && calls_ >= *short_from_) n = std::min(n, short_most_);
  std::memcpy(buffer, bytes_.data() + offset_, n);
  offset_ += n;
  return n;
}

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace sorvane::testing
