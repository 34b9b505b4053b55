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

}  // namespace
}  // namespace sorvane
