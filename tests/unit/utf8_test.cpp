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

}  // namespace
}  // namespace sorvane
