// ASCII case helpers: only A to Z change, and equal lengths are part of equality.
#include "base/ascii.h"

#include <gtest/gtest.h>

namespace sorvane {
namespace {

TEST(Ascii, LowerCasesOnlyTheLettersAToZ) {
  EXPECT_EQ(lower_ascii(std::string_view("VCF.Jpeg @[`{")), "vcf.jpeg @[`{");
  EXPECT_EQ(lower_ascii(std::string_view("\xC3\x84Z\xC3\xA4")), "\xC3\x84z\xC3\xA4");  // "ÄZä": bytes above 0x7F kept
  EXPECT_EQ(lower_ascii('A'), 'a');
  EXPECT_EQ(lower_ascii('@'), '@');
  EXPECT_EQ(lower_ascii('['), '[');
}

TEST(Ascii, CaseInsensitiveEquality) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  for (const Case& c :
       {Case{"vcf", "VCF", true}, Case{"Ostrel.Versions", "ostrel.versions", true}, Case{"vcf", "vcfx", false},
        Case{"", "", true}, Case{"a@", "A`", false}, Case{"\xC3\x84", "\xC3\xA4", false}}) {
    EXPECT_EQ(equals_ascii_case_insensitive(c.a, c.b), c.equal) << c.a << " / " << c.b;
  }
}

// The in-place search gives what lower-casing and then searching gives, wherever the match
// stands: across the sixteen-byte blocks, in the tail, at either end, and for candidates whose
// first and last bytes match but whose middle does not.
TEST(Ascii, ContainsLoweredMatchesLowerThenFind) {
  const std::string needles[] = {"a", "zq", "report", "no such file", "x.txt", "aaaaaaaaaaaaaaaaaab", "@[`{"};
  for (const std::string& needle : needles) {
    for (std::size_t length = 0; length < 48; ++length) {
      for (std::size_t at = 0; at + needle.size() <= length; ++at) {
        std::string text(length, 'A');
        for (std::size_t i = 0; i < length; ++i) text[i] = "AbZ@[`{q"[i % 8];
        std::string upper = needle;
        for (char& c : upper)
          if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        text.replace(at, needle.size(), at % 2 == 0 ? upper : needle);
        EXPECT_TRUE(contains_lowered(text, needle)) << text << " / " << needle;
        // The same text with the match's middle or first byte broken.
        std::string broken = text;
        broken[at + needle.size() / 2] = '\x01';
        EXPECT_EQ(contains_lowered(broken, needle), lower_ascii(broken).find(needle) != std::string::npos)
            << broken << " / " << needle;
      }
      const std::string plain(length, 'b');
      EXPECT_EQ(contains_lowered(plain, needle), plain.find(needle) != std::string::npos);
    }
  }
  EXPECT_TRUE(contains_lowered("", ""));
  EXPECT_FALSE(contains_lowered("\xC3\x84", "\xC3\xA4"));
}

// Appending gives what the copying form gives, after what `out` held; a text with another byte
// leaves `out` as it was.
TEST(Ascii, LowerAppendMatchesTheCopy) {
  for (std::size_t length = 0; length < 40; ++length) {
    std::string text(length, ' ');
    for (std::size_t i = 0; i < length; ++i) text[i] = "AZaz@[`{Q\x7F"[i % 10];
    std::string out = "Kept|";
    EXPECT_TRUE(ascii_lower_append(text, out));
    EXPECT_EQ(out, "Kept|" + lower_ascii(std::string_view(text))) << length;
    if (length == 0) continue;
    text[length / 2] = '\xC3';
    out = "Kept|";
    EXPECT_FALSE(ascii_lower_append(text, out));
    EXPECT_EQ(out, "Kept|") << length;
  }
}

// The search of a text lowered ahead answers the position find gives, wherever the match stands
// (across the blocks, in the tail, twice over) and for candidates broken in the middle; it folds
// no letter.
TEST(Ascii, FindBytesAnswersWhereFindDoes) {
  const std::string needles[] = {"a", "zq", "report", "no such file", "aaaaaaaaaaaaaaaaaab", std::string("x\0y", 3)};
  for (const std::string& needle : needles) {
    for (std::size_t length = 0; length < 48; ++length) {
      std::string base(length, ' ');
      for (std::size_t i = 0; i < length; ++i) base[i] = "abz@\0`{q"[i % 8];
      EXPECT_EQ(find_bytes(base, needle), base.find(needle)) << base << " / " << needle;
      for (std::size_t at = 0; at + needle.size() <= length; ++at) {
        std::string text = base;
        text.replace(at, needle.size(), needle);
        if (at + 2 * needle.size() + 3 <= length) text.replace(length - needle.size(), needle.size(), needle);
        EXPECT_EQ(find_bytes(text, needle), text.find(needle)) << text << " / " << needle;
        std::string broken = text;
        broken[at + needle.size() / 2] = '\x01';
        EXPECT_EQ(find_bytes(broken, needle), broken.find(needle)) << broken << " / " << needle;
      }
    }
  }
  EXPECT_EQ(find_bytes("abc", ""), 0u);
  EXPECT_EQ(find_bytes("", "a"), std::string_view::npos);
  EXPECT_EQ(find_bytes("REPORT", "report"), std::string_view::npos);
}

}  // namespace
}  // namespace sorvane
