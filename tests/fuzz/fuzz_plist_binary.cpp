// libFuzzer target: the binary property-list reader on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_plist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (auto v = sorvane::plist::parse_binary(input)) sorvane::plist::check_tree(*v);
  return 0;
}
