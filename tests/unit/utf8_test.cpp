// Path text checks: which byte strings are Unicode text, and their display form.
#include "base/utf8.h"

#include <gtest/gtest.h>

namespace sorvane {
namespace {

TEST(Utf8, ValidityAndDisplayForm) {
  struct Case {
    std::string text;
    bool valid;
    std::string display;
  };
  const std::vector<Case> cases{
      {"plain/ascii/path.txt", true, "plain/ascii/path.txt"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\x81", true, "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\x81"},
      {"bad\xFF", false, "bad\xEF\xBF\xBD"},
      {"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},                                  // overlong '/'
      {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                  // a surrogate
      {"\xF4\x90\x80\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // past U+10FFFF
      {"a\xE2\x82", false, "a\xEF\xBF\xBD"},  // cut short: one replacement for the whole prefix
      {"\xE2\x82"
       "A",
       false,
       "\xEF\xBF\xBD"
       "A"},
      {"twelve bytes\xFF and more ascii after it", false, "twelve bytes\xEF\xBF\xBD and more ascii after it"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.text;
    EXPECT_EQ(lossy_utf8(c.text), c.display) << c.text;
  }
}

// A byte that no UTF-8 text holds, and a two-byte sequence, at every position of texts shorter
// and longer than the eight bytes read at once.
TEST(Utf8, AnyBadByteAtEveryPosition) {
  for (std::size_t length = 1; length <= 19; ++length)
    for (std::size_t at = 0; at < length; ++at) {
      std::string text(length, 'a');
      text[at] = '\xFF';
      EXPECT_FALSE(is_valid_utf8(text)) << "length " << length << " at " << at;
      EXPECT_EQ(lossy_utf8(text), std::string(at, 'a') + "\xEF\xBF\xBD" + std::string(length - at - 1, 'a'));
      if (at + 1 == length) continue;
      text[at] = '\xC3';
      text[at + 1] = '\xA9';
      EXPECT_TRUE(is_valid_utf8(text)) << "length " << length << " at " << at;
      EXPECT_EQ(lossy_utf8(text), text);
    }
}

}  // namespace
// Each length's first and last code point, and a surrogate kept in its three-byte form.
TEST(Utf8, AppendWritesEachLength) {
  const std::pair<char32_t, std::string> cases[] = {
      {U'\0', std::string(1, '\0')},  {0x7F, "\x7f"},           {0x80, "\xc2\x80"},       {0x7FF, "\xdf\xbf"},
      {0x800, "\xe0\xa0\x80"},        {0xD800, "\xed\xa0\x80"}, {0xFFFF, "\xef\xbf\xbf"}, {0x10000, "\xf0\x90\x80\x80"},
      {0x10FFFF, "\xf4\x8f\xbf\xbf"},
  };
  for (const auto& [cp, bytes] : cases) {
    std::string out = "a";
    append_utf8(out, cp);
    EXPECT_EQ(out, "a" + bytes) << static_cast<uint32_t>(cp);
  }
}

}  // namespace sorvane
