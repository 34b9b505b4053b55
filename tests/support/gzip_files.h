#pragma once
// Gzip files written and read by the tests themselves, through zlib. Header-only: include it
// only in tests that link zlib (sv_cache does).
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <string_view>

namespace sorvane::testing {

// Writes `text` gzip-compressed (level 1) to `path`, in parts of at most 1 MiB.
inline void write_gz(const std::string& path, std::string_view text) {
  gzFile f = gzopen(path.c_str(), "wb1");
  ASSERT_NE(f, nullptr);
  for (std::size_t done = 0; done < text.size();) {
    const auto part = static_cast<unsigned>(std::min<std::size_t>(text.size() - done, 1u << 20));
    ASSERT_EQ(gzwrite(f, text.data() + done, part), static_cast<int>(part));
    done += part;
  }
  ASSERT_EQ(gzclose(f), Z_OK);
}

// The decompressed content of the gzip file at `path`.
inline std::string gunzip(const std::string& path) {
  gzFile f = gzopen(path.c_str(), "rb");
  EXPECT_NE(f, nullptr) << path;
  std::string out;
  char buf[65536];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  gzclose(f);
  return out;
}

}  // namespace sorvane::testing
