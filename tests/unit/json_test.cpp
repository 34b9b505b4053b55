// The JSON reader that keeps an object's members as written, and strings written directly.
#include "base/json.h"

#include <gtest/gtest.h>

namespace sorvane {
namespace {

TEST(JsonAsWritten, KeepsARepeatedKeyWhereItWasWritten) {
  const Json v = parse_json_as_written(R"({"a":1,"b":{"email":"x","email":null,"c":[1,{"k":2,"k":3}]},"a":"last"})");
  ASSERT_FALSE(v.is_discarded());
  EXPECT_EQ(dump_json(v), R"({"a":1,"b":{"email":"x","email":null,"c":[1,{"k":2,"k":3}]},"a":"last"})");
  EXPECT_EQ(v.size(), 3u);
  EXPECT_EQ(v["a"], 1);
  const Json& inner = v["b"];
  int emails = 0;
  for (auto it = inner.begin(); it != inner.end(); ++it) emails += it.key() == "email";
  EXPECT_EQ(emails, 2);
  EXPECT_EQ(inner["c"][1].size(), 2u);
}

TEST(JsonAsWritten, ReadsWhatTheLibraryReadsWhenNoKeyRepeats) {
  for (const char* text : {R"({"cmd":"scan","args":{"quick":true,"volume":null,"n":-1,"u":18446744073709551615}})",
                           R"([1.5,"t\u00e9\n",[],{},[[[]]],false])", "\"text\"", "0", " {\"a\" : [ 1 , 2 ] } \n"}) {
    const Json v = parse_json_as_written(text);
    ASSERT_FALSE(v.is_discarded()) << text;
    EXPECT_EQ(v, Json::parse(text)) << text;
    EXPECT_EQ(v.dump(), Json::parse(text).dump()) << text;
  }
}

TEST(JsonAsWritten, TextThatIsNoJsonIsDiscarded) {
  for (const char* text : {"", "not json", "{\"a\":1", "{\"a\":1} x", "[1,]", "{\"a\" 1}", "{1:2}", "\"\\x\""})
    EXPECT_TRUE(parse_json_as_written(text).is_discarded()) << text;
}

// Strings written directly read exactly as the JSON writer writes them: its escapes, and the
// replaced bytes of text that is not UTF-8.
TEST(JsonString, WrittenAsTheJsonWriterWritesIt) {
  for (const std::string_view text :
       {std::string_view("/home/user/Photos"), std::string_view(R"(C:\Data\say "hi")"),
        std::string_view("tab\there\nline\rret\bback\fform\x01\x1f\x7f end"),
        std::string_view("caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x93\xb7"), std::string_view("bad \xff byte"),
        std::string_view("cut \xe6\x97"), std::string_view("nul \0 inside", 13), std::string_view()}) {
    std::string out = "[";
    append_json_string(out, text);
    EXPECT_EQ(out, "[" + dump_json(Json(text))) << text;
  }
}

// Plain text is read eight bytes at a time: a byte to escape or to check is found at every place
// of a word, in the last, overlapping word, and in text shorter than a word.
TEST(JsonString, ABytesPlaceInTheTextDoesNotHideIt) {
  for (const char special : {'"', '\\', '\0', '\n', '\x1f', '\x7f', '\x80', '\xc3', '\xff'}) {
    for (std::size_t length = 1; length <= 25; ++length) {
      for (std::size_t at = 0; at < length; ++at) {
        std::string text(length, 'a');
        for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>(' ' + (i * 7) % 95);
        for (char& c : text)
          if (c == '"' || c == '\\') c = 'x';
        text[at] = special;
        std::string out;
        append_json_string(out, text);
        ASSERT_EQ(out, dump_json(Json(text)))
            << "byte " << int(static_cast<unsigned char>(special)) << " at " << at << " of " << length;
      }
    }
  }
}

}  // namespace
}  // namespace sorvane
