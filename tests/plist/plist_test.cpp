// The property-list readers on fixtures written by Python's plistlib, on hand-made damaged
// binaries and on hostile XML.
#include "plist/plist.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>

#include "base/rfc3339.h"
#include "support/temp_tree.h"

namespace sorvane::plist {
namespace {

std::string fixture(const std::string& name) {
  return testing::read_text(std::string(SORVANE_PLIST_FIXTURES) + "/" + name);
}

// A canonical text of a tree, so two trees compare with one EXPECT_EQ and a readable diff.
void describe(const Value& v, std::string& out) {
  // Each kind gets its own mark, so the integer 1, the real 1 and the text "1" come out as
  // different strings.
  switch (v.kind) {
    case Kind::boolean:
      out += v.boolean ? "true" : "false";
      break;
    case Kind::integer:
      // `integer` is signed, so a value above its range is kept as the same bits with big_unsigned
      // set: 18446744073709551615 is stored as -1 and cast back here.
      out += v.big_unsigned ? std::to_string(static_cast<uint64_t>(v.integer)) : std::to_string(v.integer);
      break;
    case Kind::real:
      out += "real:" + std::to_string(v.real);
      break;
    case Kind::date:
      // A date may have no value, when its time did not fit; that still differs from any real
      // count.
      out += "date:" + (v.date ? std::to_string(v.date->count) : std::string("none"));
      break;
    case Kind::text:
      out += "'" + v.bytes + "'";
      break;
    case Kind::data:
      // The length in front keeps data with NULs or unprintable bytes readable in a diff.
      out += "data:" + std::to_string(v.bytes.size()) + ":" + v.bytes;
      break;
    case Kind::uid:
      out += "uid:" + std::to_string(v.integer);
      break;
    case Kind::array:
    case Kind::dict:
      out += v.kind == Kind::dict ? "{" : "[";
      for (std::size_t k = 0; k < v.items.size(); ++k) {
        // keys and items run in parallel: keys[k] names items[k]. Duplicates and order stay
        // visible, which a lookup by key would hide.
        if (v.kind == Kind::dict) out += v.keys[k] + "=";
        describe(v.items[k], out);
        out += ",";
      }
      out += v.kind == Kind::dict ? "}" : "]";
      break;
  }
}

std::string describe(const Value& v) {
  std::string out;
  describe(v, out);
  return out;
}

// Three fallbacks keep the reasons apart: no date at all, a date whose time did not fit, and a
// time that is held but cannot be written as RFC 3339 text.
std::string date_text(const Value* v) {
  if (v == nullptr || v->kind != Kind::date) return "not a date";
  return v->date ? format_rfc3339_utc(*v->date).value_or("no text") : "out of range";
}

TEST(PlistReaders, BinaryAndXmlFormsGiveTheSameTree) {
  for (const char* stem :
       {"backup_info", "backup_manifest", "backup_status", "all_kinds", "deep", "date_2100", "date_1900"}) {
    // The "deep" fixture nests further than the default limit allows.
    const Limits deep_enough{.max_depth = 100};
    auto binary = parse(fixture(std::string(stem) + ".bin"), deep_enough);
    auto xml = parse(fixture(std::string(stem) + ".xml"), deep_enough);
    ASSERT_TRUE(binary) << stem << ": " << binary.error().text;
    ASSERT_TRUE(xml) << stem << ": " << xml.error().text;
    EXPECT_EQ(describe(*binary), describe(*xml)) << stem;
  }
}

TEST(PlistReaders, ReadEveryKindOfValue) {
  auto v = parse(fixture("all_kinds.bin"));
  ASSERT_TRUE(v) << v.error().text;
  EXPECT_EQ(v->find("unicode")->bytes, "caf\u00e9 \u65e5\u672c \U0001F600 end");
  EXPECT_EQ(v->find("escaped")->bytes, "<a & b> \"quoted\" 'single'");
  EXPECT_EQ(v->find("empty")->bytes, "");
  // Covers the edges of one, two, four and eight bytes, both ends of the signed range, and the
  // largest unsigned value, which only fits through big_unsigned.
  EXPECT_EQ(describe(*v->find("integers")),
            "[0,1,255,256,65535,65536,4294967296,-1,-9223372036854775808,9223372036854775807,"
            "18446744073709551615,]");
  // The length is given because the data starts with a NUL, which would end a plain C string at
  // once.
  EXPECT_EQ(v->find("data")->bytes, std::string("\x00\x01\x02 bytes \xfe\xff", 12));
  EXPECT_EQ(v->find("reals")->items[2].real, 1e300);
  EXPECT_EQ(v->find("missing"), nullptr);
  // Looking up a key in a value that is no dict gives null, just as a missing key does.
  EXPECT_EQ(v->find("text")->find("text"), nullptr);
  const Value& dates = *v->find("dates");
  // The zero point of binary dates; the next one lies before it and so is stored as a negative
  // number of seconds.
  EXPECT_EQ(date_text(&dates.items[0]), "2001-01-01T00:00:00Z");
  EXPECT_EQ(date_text(&dates.items[1]), "1970-01-01T00:00:00Z");
}

TEST(PlistReaders, DatesOf1900And2100ReadRightInBothForms) {
  // 1900 and 2100 are divisible by 4 but are not leap years. A calendar that gave 2100 a 29
  // February would put this March date one day off.
  for (const char* name : {"date_2100.bin", "date_2100.xml"}) {
    auto v = parse(fixture(name));
    ASSERT_TRUE(v) << name;
    EXPECT_EQ(date_text(v->find("Last Backup Date")), "2100-03-04T05:06:07Z") << name;
  }
  for (const char* name : {"date_1900.bin", "date_1900.xml"}) {
    auto v = parse(fixture(name));
    ASSERT_TRUE(v) << name;
    EXPECT_EQ(date_text(v->find("Last Backup Date")), "1900-01-02T03:04:05Z") << name;
  }
}

TEST(PlistReaders, EveryTruncationFails) {
  for (const char* name : {"backup_info.bin", "all_kinds.bin"}) {
    const std::string whole = fixture(name);
    // Makes sure that the whole file parses; otherwise the cuts below would prove nothing.
    ASSERT_TRUE(parse(whole));
    for (std::size_t n = 0; n < whole.size(); ++n) EXPECT_FALSE(parse(whole.substr(0, n))) << name << " cut at " << n;
  }
  // Tried only at every seventh length, unlike the binary files, which are cut at every byte.
  const std::string xml = fixture("backup_info.xml");
  // The last byte is the newline after the end tag.
  for (std::size_t n = 0; n + 1 < xml.size(); n += 7) EXPECT_FALSE(parse(xml.substr(0, n))) << "XML cut at " << n;
}

TEST(PlistReaders, CyclesDepthAndSizeAreRefused) {
  // Each limit has its own message. laughs.bin shows which comes first: with the default allowance
  // the memory check stops it, and only a far larger allowance lets it get as far as the count of
  // values. One byte of tree per input byte and no allowance is too little even for an ordinary
  // file.
  const struct {
    const char* name;
    Limits limits;
    const char* error;
  } cases[] = {
      {"cycle_self.bin", {}, "reference cycle"},
      {"cycle_pair.bin", {}, "reference cycle"},
      {"deep.bin", {}, "nested too deeply"},
      {"deep.xml", {}, "nested too deeply"},
      {"laughs.bin", {.memory_allowance = 1u << 30}, "too many values"},
      {"laughs.bin", {}, "tree too large for the length of its file"},
      {"backup_info.bin", {.max_values = 5}, "too many values"},
      {"backup_info.xml", {.max_values = 5}, "too many values"},
      {"backup_info.bin", {.max_bytes = 40}, "too much text or data"},
      {"backup_info.xml", {.max_bytes = 40}, "too much text or data"},
      {"backup_info.bin",
       {.memory_per_input_byte = 1, .memory_allowance = 0},
       "tree too large for the length of its file"},
      {"backup_info.xml",
       {.memory_per_input_byte = 1, .memory_allowance = 0},
       "tree too large for the length of its file"},
  };
  for (const auto& c : cases) {
    auto v = parse(fixture(c.name), c.limits);
    ASSERT_FALSE(v) << c.name;
    EXPECT_EQ(v.error().text, c.error) << c.name;
  }
  // 100 nested arrays: the limit counts the outermost one as depth 1 in both forms.
  for (const char* name : {"deep.bin", "deep.xml"}) {
    // Together these two pin the exact edge: 100 passes and 99 does not.
    EXPECT_TRUE(parse(fixture(name), {.max_depth = 100})) << name;
    EXPECT_FALSE(parse(fixture(name), {.max_depth = 99})) << name;
  }
}

// A bplist00 made of the given encoded objects, with one-byte offsets and references.
std::string binary(std::initializer_list<std::string> objects, uint64_t top = 0) {
  std::string out = "bplist00";
  std::string table;
  for (const auto& o : objects) {
    // The offset is taken before the object is appended, so the first entry is 8, just past the
    // header. One byte holds it, so each object has to start below 256; only the last one may be
    // long.
    table.push_back(static_cast<char>(out.size()));
    out += o;
  }
  const uint64_t table_at = out.size();
  out += table;
  // Start of the 32-byte trailer: six bytes that stay zero, then the width of an offset and the
  // width of a reference, one byte each.
  out += std::string(6, '\0') + "\x01\x01";
  // The three counts that end the trailer, each as eight bytes with the highest first: number of
  // objects, index of the top object, place of the offset table.
  for (uint64_t n : {static_cast<uint64_t>(objects.size()), top, table_at})
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>((n >> shift) & 0xFF));
  return out;
}

std::string bytes(std::initializer_list<int> list) {
  std::string out;
  // Taking ints lets callers write bytes such as 0xFF in braces, where a char would be a narrowing
  // error.
  for (int b : list) out.push_back(static_cast<char>(b));
  return out;
}

// A one-object binary plist: the date of `seconds` after 2001.
std::string binary_date(double seconds) {
  // The high half of 0x33 marks a date, the low half a length of 2^3 = 8 bytes.
  std::string object = bytes({0x33});
  const auto raw = std::bit_cast<uint64_t>(seconds);
  // The bits of the double go out highest byte first, as the format wants on any machine.
  for (int shift = 56; shift >= 0; shift -= 8) object.push_back(static_cast<char>((raw >> shift) & 0xFF));
  return binary({object});
}

std::string xml_date(const std::string& text) {
  return "<?xml version=\"1.0\"?><plist><date>" + text + "</date></plist>";
}

TEST(PlistReaders, DatesAreKeptAtTheTicksOfThePlatform) {
  // A tick is 100 ns here, so an eighth decimal is dropped, and half a tick before 2001 comes out
  // as 2001 itself. An offset is turned into UTC: 12:20 at +02:00 is 10:20. 3e11 seconds is some
  // 9,500 years, which a date can hold but a four-digit year cannot show.
  const struct {
    std::string input;
    const char* text;
  } cases[] = {
      {xml_date("2024-05-01T10:20:30.1234567Z"), "2024-05-01T10:20:30.1234567Z"},
      {xml_date("2024-05-01T10:20:30.12345678Z"), "2024-05-01T10:20:30.1234567Z"},
      {xml_date("2024-05-01T12:20:30.5+02:00"), "2024-05-01T10:20:30.5Z"},
      {xml_date("0000-01-01T00:00:00Z"), "0000-01-01T00:00:00Z"},
      {binary_date(756000000.1), "2024-12-16T00:00:00.1Z"},
      {binary_date(-0.00000005), "2001-01-01T00:00:00Z"},
      {binary_date(3e11), "no text"},
      {binary_date(std::nan("")), "out of range"},
      {binary_date(1e300), "out of range"},
  };
  for (const auto& c : cases) {
    auto v = parse(c.input);
    // Even NaN or 1e300 is no parse error: the value is still a date, only one without a time.
    ASSERT_TRUE(v) << c.text << ": " << v.error().text;
    EXPECT_EQ(date_text(&*v), c.text);
  }
}

TEST(BinaryPlist, ChecksEveryOffsetLengthAndText) {
  std::string wide_trailer = binary({bytes({0x09})});
  // The trailer is the last 32 bytes, so 26 from the end is its byte 6.
  wide_trailer[wide_trailer.size() - 26] = 9;  // offset width 9
  // The file has one object, so the only valid index is 0.
  std::string top_outside = binary({bytes({0x09})}, 1);
  std::string table_past_end = binary({bytes({0x09})});
  // The lowest byte of the table's place becomes 64, while the file has 8 + 1 + 1 + 32 = 42 bytes.
  table_past_end[table_past_end.size() - 1] = 0x40;
  std::string offset_into_table = binary({bytes({0x09})});
  // The object is at 8 and the table at 9, so the single entry now points at itself.
  offset_into_table[9] = 9;
  // The high half of an object's first byte is its type and the low half its length, with 0xF
  // meaning that an integer object holding the length follows. So 0xAF 0x10 0x7F promises 127
  // references that are not there, and 0x5F 0x21 fails because 0x21 starts a real. Objects have to
  // end before the offset table: 0x55 with two letters would otherwise take table and trailer
  // bytes as text.
  const struct {
    const char* what;
    std::string input;
  } cases[] = {
      {"offset width", wide_trailer},
      {"top object", top_outside},
      {"table place", table_past_end},
      {"offset into the table", offset_into_table},
      {"reference out of range", binary({bytes({0xA1, 0x05})})},
      {"array past the end", binary({bytes({0xAF, 0x10, 0x7F})})},
      {"bad length marker", binary({bytes({0x5F, 0x21, 0x01, 'a'})})},
      {"ASCII text past the end", binary({bytes({0x55, 'a', 'b'})})},
      {"ASCII text with a high byte", binary({bytes({0x52, 'a', 0xE9})})},
      {"lone high surrogate", binary({bytes({0x61, 0xD8, 0x3D})})},
      {"high surrogate before a letter", binary({bytes({0x62, 0xD8, 0x3D, 0x00, 'a'})})},
      {"lone low surrogate", binary({bytes({0x61, 0xDE, 0x00})})},
      {"dict key that is no text", binary({bytes({0xD1, 0x01, 0x01}), bytes({0x10, 0x01})})},
      {"null object", binary({bytes({0x00})})},
      {"set object", binary({bytes({0xC0})})},
      {"date of four bytes", binary({bytes({0x32, 0, 0, 0, 0})})},
      {"integer of 128 bits out of range", binary({bytes({0x14, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0})})},
  };
  for (const auto& c : cases) EXPECT_FALSE(parse_binary(c.input)) << c.what;

  // 0x62 counts UTF-16 units, not characters: D83D and DE00 together make the single character
  // U+1F600.
  auto pair = parse_binary(binary({bytes({0x62, 0xD8, 0x3D, 0xDE, 0x00})}));
  ASSERT_TRUE(pair) << pair.error().text;
  EXPECT_EQ(pair->bytes, "\U0001F600");
  // Both references name object 1. Sharing is allowed and is no cycle; each use becomes a value of
  // its own.
  auto shared = parse_binary(binary({bytes({0xA2, 0x01, 0x01}), bytes({0x51, 'x'})}));
  ASSERT_TRUE(shared);
  EXPECT_EQ(describe(*shared), "['x','x',]");
}

// An array of `uses` references to one text of `length` bytes: each use is one byte of the file
// but a whole copy of the text in the tree.
std::string shared_text(std::size_t uses, std::size_t length) {
  // The length is written as a one-byte integer. It must also leave the array's start, 8 + 3 +
  // length, below 256 for the one-byte offset, so 244 is the most it can be.
  std::string text = bytes({0x5F, 0x10, static_cast<int>(length)}) + std::string(length, 't');
  // 0x12 announces a count of 2^2 = 4 bytes, which the loop writes highest byte first.
  std::string array = bytes({0xAF, 0x12});
  for (int shift = 24; shift >= 0; shift -= 8) array.push_back(static_cast<char>((uses >> shift) & 0xFF));
  array += std::string(uses, '\x00');
  // The text is object 0, which all the zero references name. The long array comes last so that
  // its size does not push an offset past one byte, and so the top object is 1.
  return binary({text, array}, 1);
}

TEST(BinaryPlist, ASharedObjectIsCopiedOnlyAsFarAsTheFileIsLong) {
  // About 1,250 bytes of file for 200,000 bytes of text: sharing on this scale must still be
  // accepted.
  const std::string small = shared_text(1000, 200);
  auto v = parse_binary(small);
  ASSERT_TRUE(v) << v.error().text;
  ASSERT_EQ(v->items.size(), 1000u);
  EXPECT_EQ(v->items[999].bytes, std::string(200, 't'));

  // 100 KB that would make a tree of some 30 MB.
  const std::string crafted = shared_text(100'000, 200);
  auto refused = parse_binary(crafted);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "tree too large for the length of its file");
  // 512 bytes for each of some 100,000 input bytes allow about 51 MB, so the same file passes.
  // That shows the refusal came from the ratio and not from damage.
  EXPECT_TRUE(parse_binary(crafted, {.memory_per_input_byte = 512}));
}

TEST(BinaryPlist, DamagedBytesNeverCrash) {
  const std::string whole = fixture("backup_info.bin");
  for (std::size_t at = 0; at < whole.size(); ++at)
    for (int b : {0x00, 0x0F, 0x7F, 0xFF}) {
      // One byte is changed at a time, always from a fresh copy. Some of these files still parse,
      // so the result is ignored: the test is that each call returns.
      std::string damaged = whole;
      damaged[at] = static_cast<char>(b);
      (void)parse(damaged);
    }
}

std::string xml_plist(const std::string& body, const std::string& doctype = "") {
  // The DOCTYPE goes between the XML declaration and the root element, the only place where it may
  // stand.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + doctype + "<plist version=\"1.0\">" + body + "</plist>";
}

TEST(XmlPlist, RefusesDtdsEntitiesAndMalformedText) {
  // Most inputs are one step away from something valid, so each tests one rule. The two integers
  // lie just past the range: 2^64, and one below -2^63. The entity cases fail whether or not the
  // entity is declared.
  const struct {
    const char* what;
    std::string input;
  } cases[] = {
      {"internal subset", xml_plist("<string>&x;</string>", "<!DOCTYPE plist [<!ENTITY x \"y\">]>")},
      {"external entity",
       xml_plist("<string>&ext;</string>", "<!DOCTYPE plist [<!ENTITY ext SYSTEM \"file:///etc/passwd\">]>")},
      {"undeclared entity", xml_plist("<string>&x;</string>")},
      {"two DOCTYPEs", xml_plist("<true/>", "<!DOCTYPE plist><!DOCTYPE plist>")},
      {"character reference to NUL", xml_plist("<string>&#0;</string>")},
      {"character reference to a surrogate", xml_plist("<string>&#xD800;</string>")},
      {"control character", xml_plist("<string>a\x01</string>")},
      {"invalid UTF-8", xml_plist("<string>\xC3\x28</string>")},
      {"declared UTF-16", "<?xml version=\"1.0\" encoding=\"UTF-16\"?><plist><true/></plist>"},
      {"unknown element", xml_plist("<thing/>")},
      {"element inside text", xml_plist("<string>a<b/>c</string>")},
      {"unclosed string", xml_plist("<string>abc")},
      {"mismatched end tag", xml_plist("<array></dict>")},
      {"key without value", xml_plist("<dict><key>a</key></dict>")},
      {"value without key", xml_plist("<dict><string>a</string></dict>")},
      {"two root values", xml_plist("<true/><false/>")},
      {"content after plist", xml_plist("<true/>") + "<true/>"},
      {"text between values", xml_plist("<array>x<true/></array>")},
      {"no plist element", "<?xml version=\"1.0\"?><dict/>"},
      {"bad integer", xml_plist("<integer>12a</integer>")},
      {"integer out of range", xml_plist("<integer>18446744073709551616</integer>")},
      {"negative out of range", xml_plist("<integer>-9223372036854775809</integer>")},
      {"bad real", xml_plist("<real>1.5.2</real>")},
      {"bad date", xml_plist("<date>2024-13-01T00:00:00Z</date>")},
      {"bad base64", xml_plist("<data>@@@@</data>")},
      {"boolean with content", xml_plist("<true>yes</true>")},
      {"empty input", ""},
  };
  // parse_xml is called directly, so the choice between the two formats plays no part. Only the
  // failure is checked, not its message.
  for (const auto& c : cases) EXPECT_FALSE(parse_xml(c.input)) << c.what;
}

TEST(XmlPlist, DecodesReferencesCdataCommentsAndLineEnds) {
  // References are decoded in text but stay literal in CDATA, and a comment vanishes without
  // splitting the text around it. "\r\n" and a lone "\r" both become one "\n". Integers may have
  // blanks around them or be hexadecimal (0x1F is 31). A byte order mark and a DOCTYPE with only
  // an external identifier are accepted. The last tree needs its length, 7 + 2 = 9, because it
  // holds a NUL.
  const struct {
    std::string input;
    std::string tree;
  } cases[] = {
      {xml_plist("<string>&lt;&gt;&amp;&quot;&apos;&#65;&#x1F600;</string>"), "'<>&\"'A\U0001F600'"},
      {xml_plist("<string>a<![CDATA[<b>&amp;]]>c</string>"), "'a<b>&amp;c'"},
      {xml_plist("<string>a<!-- note -->b</string>"), "'ab'"},
      {xml_plist("<string>a\r\nb\rc</string>"), "'a\nb\nc'"},
      {xml_plist("<dict><key>k</key><string/><key>e</key><dict/><key>a</key><array/></dict>"), "{k='',e={},a=[],}"},
      {xml_plist("<array> <!-- c --> <integer> -42 </integer><integer>0x1F</integer><real>+2.5</real></array>"),
       "[-42,31,real:2.500000,]"},
      {xml_plist("<dict><key>k</key><true/><key>k</key><false/></dict>"), "{k=true,k=false,}"},
      {"\xEF\xBB\xBF" +
           xml_plist("<data>AAE=</data>", "<!DOCTYPE plist PUBLIC \"-//x//EN\" \"http://example.invalid/x.dtd\">"),
       std::string("data:2:\x00\x01", 9)},
  };
  for (const auto& c : cases) {
    auto v = parse_xml(c.input);
    ASSERT_TRUE(v) << c.input << ": " << v.error().text;
    EXPECT_EQ(describe(*v), c.tree) << c.input;
  }
  auto repeated = parse_xml(xml_plist("<dict><key>k</key><true/><key>k</key><false/></dict>"));
  ASSERT_TRUE(repeated);
  // The tree keeps both entries of a repeated key, as the case above shows, and find() returns the
  // last one.
  EXPECT_FALSE(repeated->find("k")->boolean);
}

}  // namespace
}  // namespace sorvane::plist
