// The shape rules of the commands that belong to other desktop systems.
#include <gtest/gtest.h>

#include "contacts/contacts_commands.h"
#include "photos/photos_commands.h"

namespace sorvane {
namespace {

// The shortest accepted card, with an empty FN: 13 + 13 + 5 + 11 = 42 bytes, each line counted
// with its CR LF.
const std::string smallest = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:\r\nEND:VCARD\r\n";

// Puts extra lines into an otherwise valid card, so a refusal is due to those lines. Each of them
// has to bring its own CR LF.
std::string card(std::string_view lines) {
  return "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ada Lovelace\r\n" + std::string(lines) + "END:VCARD\r\n";
}

TEST(IsValidVcard, StrictShape) {
  EXPECT_EQ(smallest.size(), 42u);
  // Lines end in CR LF, the last one too; a lone CR or LF is refused. Property names come from a
  // fixed set in upper case without a group prefix, a line that starts with a space continues the
  // one before, and tabs and control characters are refused. END:VCARD may not appear inside a
  // value, nor may a second card follow.
  const struct {
    std::string text;
    bool valid;
  } cases[] = {
      {smallest, true},
      {card(""), true},
      {card("TEL;TYPE=CELL:+44 20 7946 0000\r\n"), true},
      {card("\r\n"), true},
      {card("EMAIL:ada@example.org\r\n  continued line\r\n"), true},
      {card("N:Lovelace;Ada;;;\r\nORG:Analytical\r\nADR:;;1 St;;;;\r\nURL:x\r\nBDAY:1815\r\nTITLE:x\r\nNICKNAME:x\r\n"),
       true},
      {"BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Zoë Ångström\r\nEND:VCARD\r\n", true},
      {"BEGIN:VCARD\nVERSION:3.0\nFN:Ada\nEND:VCARD\n", false},
      {card("NOTE:hello\r\n"), false},
      {card("PHOTO:abc\r\n"), false},
      {card("tel:123\r\n"), false},
      {card("item1.TEL:123\r\n"), false},
      {"BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ada\tL\r\nEND:VCARD\r\n", false},
      {card("TEL:1\r2\r\n"), false},
      {card("TEL:1\n2\r\n"), false},
      {card("TEL:\xC2\x85\r\n"), false},
      {card("TEL:\x7F\r\n"), false},
      {smallest + smallest, false},
      {card("TEL:END:VCARD\r\n"), false},
      {"BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ada\r\nEND:VCARD", false},
      {"BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Ada\r\nEND:VCARD\r\n", false},
      {"BEGIN:VCARD\r\nVERSION:3.0\r\nFN:" + std::string(1'048'576, 'a') + "\r\nEND:VCARD\r\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(contacts::is_valid_vcard(c.text), c.valid) << c.text;
}

TEST(HasVcfExtension, LastDotOfTheName) {
  EXPECT_TRUE(contacts::has_vcf_extension("/home/me/Merged contact.vcf"));
  EXPECT_TRUE(contacts::has_vcf_extension("/home/me/card.VCF"));
  EXPECT_TRUE(contacts::has_vcf_extension("/home/me/a.b.Vcf"));
  // The dot has to be in the last component and must not be its first character, so `.vcf` and
  // `me.vcf/card` have no such extension.
  for (const char* bad : {"/home/me/card.txt", "/home/me/card", "/home/me/.vcf", "/home/me.vcf/card", "/a/card.vcfx"})
    EXPECT_FALSE(contacts::has_vcf_extension(bad)) << bad;
}

TEST(PhotoSelection, CountAndIdShape) {
  // With true exactly one id is accepted, with false 2 to 50 of them.
  const std::vector<std::string> one{"a"}, two{"a", "b"};
  EXPECT_TRUE(photos::is_valid_photo_selection(one, true));
  EXPECT_FALSE(photos::is_valid_photo_selection(two, true));
  EXPECT_FALSE(photos::is_valid_photo_selection(one, false));
  EXPECT_TRUE(photos::is_valid_photo_selection(two, false));
  EXPECT_TRUE(photos::is_valid_photo_selection(std::vector<std::string>(50, "id"), false));
  EXPECT_FALSE(photos::is_valid_photo_selection(std::vector<std::string>(51, "id"), false));
  // An id has 1 to 512 bytes, does not start with a hyphen and holds no control characters; the
  // last entry is U+009F, a control character of two bytes. Other text beyond ASCII is accepted.
  for (const std::string& bad : {std::string(513, 'x'), std::string(), std::string("-id"), std::string("a\tb"),
                                 std::string("a\x7F"), std::string("a\xC2\x9F")})
    EXPECT_FALSE(photos::is_valid_photo_selection({bad}, true)) << bad;
  EXPECT_TRUE(photos::is_valid_photo_selection({std::string(512, 'x')}, true));
  EXPECT_TRUE(photos::is_valid_photo_selection({"caf\xC3\xA9"}, true));
}

}  // namespace
}  // namespace sorvane
