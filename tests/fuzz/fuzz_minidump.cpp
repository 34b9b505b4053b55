// libFuzzer target: the minidump reader and processor on arbitrary bytes, from the dumps of the
// program's own writer (fuzz_seeds). Any input must end in details or none, without reading
// outside the buffer, looping without end or growing past a small multiple of its size.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "crash_reporting/process_minidump.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> warnings;
  const auto details = sorvane::crash_reporting::crash_details(std::span<const uint8_t>(data, size), warnings);
  if (details) {
    volatile std::size_t images = details->images.size();
    (void)images;
  }
  return 0;
}
