// Makes the preview of one picture (the answer of file_detail's `image`) and prints the time it
// took and the length of its base64 text.
//
//   build/bin/preview_bench FILE [side=1280]
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "inspect/thumbnail.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: preview_bench FILE [side]\n");
    return 2;
  }
  const auto side = static_cast<uint32_t>(argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1280);
  const auto start = std::chrono::steady_clock::now();
  const auto preview = sorvane::inspect::image_thumbnail(argv[1], side);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (!preview) {
    std::fprintf(stderr, "no preview\n");
    return 1;
  }
  std::printf("%.1f ms, %zu base64 bytes\n", ms, preview->size());
  return 0;
}
