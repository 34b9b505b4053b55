// Case-folding of path and search texts: the word-at-a-time ASCII rule and the full mapping.
#include "scan/text.h"

#include <gtest/gtest.h>

#include <string>

namespace sorvane::scan {
namespace {

char lowered_byte(unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); }

// Every byte value at every position of texts shorter and longer than one eight-byte word, so both
// the word loop and the byte tail meet each value, next to neighbours that must stay as they are.
TEST(AsciiLower, EveryByteAtEveryPosition) {
  std::string out;
  for (std::size_t length = 1; length <= 19; ++length)
    for (std::size_t at = 0; at < length; ++at)
      for (int b = 0; b < 256; ++b) {
        std::string text(length, 'Q');
        for (std::size_t k = 0; k < length; ++k) text[k] = "aZ@[`{Mz"[k % 8];
        text[at] = static_cast<char>(b);
        std::string expected;
        for (char c : text) expected += lowered_byte(static_cast<unsigned char>(c));
        const bool ascii = ascii_lower(text, out);
        ASSERT_EQ(out, expected) << "length " << length << " at " << at << " byte " << b;
        ASSERT_EQ(ascii, b < 0x80) << "length " << length << " at " << at << " byte " << b;
        ASSERT_EQ(is_ascii(text), b < 0x80) << "length " << length << " at " << at << " byte " << b;
      }
  EXPECT_TRUE(ascii_lower("", out));
  EXPECT_EQ(out, "");
  EXPECT_TRUE(is_ascii(""));
}

TEST(UnicodeLower, FullMappingWithAnAsciiFastPath) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"ABC def", "abc def"},
      {"ÀÉÎ", "àéî"},
      {"C:\\Users\\ÉMILE\\Documents\\Rapport ANNUEL.PDF", "c:\\users\\émile\\documents\\rapport annuel.pdf"},
      {"\u212A", "k"},
      {"İ", "i\u0307"},
      {"ΣΑΣ", "σας"},
      {"STRAẞE", "straße"},
      {"bad \xff\xfe BYTES", "bad \xff\xfe bytes"},
      {"", ""},
  };
  std::string out = "left over";
  for (const auto& c : cases) {
    unicode_lower(c.in, out);
    EXPECT_EQ(out, c.out) << c.in;
    EXPECT_EQ(unicode_lower(c.in), c.out) << c.in;
  }
}

}  // namespace
}  // namespace sorvane::scan
