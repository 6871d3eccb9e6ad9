/*
 * Pins down, in tables of input and expected bytes, how values turn into plain text: single
 * numbers, whole JSON values, padding to a column width and upper-casing. The number and value
 * tables overlap on purpose-built rows such as 1500000, which is 1.5e+06 in both, so a change to
 * the number rule shows up in each. Every loop names its row with SCOPED_TRACE, because all rows
 * share one EXPECT line.
 */
#include "output/text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "test_util.hpp"

namespace output {
namespace {

using testing::Parse;

// The rows sit on both edges of the exponent form: 999999 stays plain and 1000000 becomes 1e+06,
// while 0.0001 stays plain and 0.00001 becomes 1e-05. Digits are not cut to six: 1234567 keeps all
// seven.
TEST(FormatNumberTest, PlainTextNumberRule) {
  struct Case {
    double value;
    const char* text;
  };
  // The literal 9007199254740993.0 is 2^53 + 1, which a double cannot hold; it is already
  // 9007199254740992 when FormatNumber gets it, hence the last digit expected.
  const Case cases[] = {
      {0, "0"},
      {-0.0, "-0"},
      {5000, "5000"},
      {123456, "123456"},
      {999999, "999999"},
      {1000000, "1e+06"},
      {1e+06, "1e+06"},
      {1500000, "1.5e+06"},
      {1234567, "1.234567e+06"},
      {1715000000, "1.715e+09"},
      {123456.5, "123456.5"},
      {-2.5, "-2.5"},
      {-1500000, "-1.5e+06"},
      {0.5, "0.5"},
      {0.0001, "0.0001"},
      {0.00012, "0.00012"},
      {0.00001, "1e-05"},
      {0.0000123, "1.23e-05"},
      {1e21, "1e+21"},
      {1e100, "1e+100"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {9007199254740993.0, "9.007199254740992e+15"},
      {std::nan(""), "NaN"},
      {std::numeric_limits<double>::infinity(), "+Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Text is compared, not the number read back, so the NaN row can match although NaN equals
    // nothing.
    EXPECT_EQ(FormatNumber(c.value), c.text);
  }
}

// Map keys come out in byte order, not as written: B (0x42), _ (0x5F), a (0x61). Strings are not
// quoted, so ["a b","c"] gives [a b c] and the element borders are lost.
TEST(PlainTextTest, Forms) {
  struct Case {
    std::string json;
    std::string text;
  };
  const Case cases[] = {
      {"null", "<nil>"},
      {"[null]", "[<nil>]"},
      {"[]", "[]"},
      {"{}", "map[]"},
      {"\"\"", ""},
      {"true", "true"},
      {"[true,false]", "[true false]"},
      {R"("say \"hi\"\tnow\nnext")", "say \"hi\"\tnow\nnext"},
      {R"({"b":2,"a":1})", "map[a:1 b:2]"},
      {R"({"a":0,"_":0,"B":0})", "map[B:0 _:0 a:0]"},
      {R"({"c":"x y","a":[1,{"b":null}]})", "map[a:[1 map[b:<nil>]] c:x y]"},
      {R"(["a b","c"])", "[a b c]"},
      {"1500000", "1.5e+06"},
      {R"({"amount":1e21,"tiny":0.00001})", "map[amount:1e+21 tiny:1e-05]"},
      // Number text kept as received is shown as it is.
      {"[18446744073709551616,-9223372036854775808]", "[18446744073709551616 -9223372036854775808]"},
      {R"({"far":1e400,"near":-1E-400})", "map[far:1e400 near:-1E-400]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(plainText(Parse(c.json)), c.text);
  }
}

TEST(PadRightTest, JustifiesByCharacters) {
  struct Case {
    std::string text;
    std::size_t width;
    std::string padded;
  };
  // The width counts terminal columns: three CJK characters are nine bytes but six columns, so
  // width 8 adds two spaces. Literals are split before a "d" because a hex escape would take that
  // letter as another digit.
  const Case cases[] = {
      {"\xC3\xA9", 3, "\xC3\xA9  "},  // one character in two bytes
      {"caf\xC3\xA9", 5, "caf\xC3\xA9 "},
      {"abcdef", 3, "abcdef"},  // never cut
      {"abc", 3, "abc"},
      {"", 2, "  "},
      {"x", 0, "x"},
      {"a\xFF", 3, "a\xFF "},                        // an invalid byte counts as one
      {"\xF0\x9F\x98\x80", 3, "\xF0\x9F\x98\x80 "},  // a wide emoji takes two columns
      {"\xC3\x96"
       "d\xC3\xB6n",
       6,
       "\xC3\x96"
       "d\xC3\xB6n  "},
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 8, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E  "},
      {"e\xCC\x81", 3, "e\xCC\x81  "},  // a combining mark takes none
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " / " + std::to_string(c.width));
    EXPECT_EQ(padRight(c.text, c.width), c.padded);
  }
  // Any width pads; nothing is put in front of the text.
  const std::string wide = padRight("id", 1000001);
  EXPECT_EQ(wide.size(), 1000001u);
  EXPECT_EQ(wide.substr(0, 3), "id ");
}

// An invalid byte such as 0xFF passes through unchanged and does not stop the letters after it
// from being mapped.
TEST(ToUpperTest, SimpleUnicodeMapping) {
  struct Case {
    std::string text;
    std::string upper;
  };
  const Case cases[] = {
      {"amount_due", "AMOUNT_DUE"},
      {"caf\xC3\xA9", "CAF\xC3\x89"},              // é -> É
      {"\xCE\xB1\xCE\xB2", "\xCE\x91\xCE\x92"},    // αβ -> ΑΒ
      {"\xD0\xB6", "\xD0\x96"},                    // ж -> Ж
      {"id_2 \xE6\x97\xA5", "ID_2 \xE6\x97\xA5"},  // no upper-case form
      {"x\xFFy", "X\xFFY"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ToUpper(c.text), c.upper);
  }
}

}  // namespace
}  // namespace output
