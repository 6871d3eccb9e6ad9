/*
 * Checks the conversions between text and typed values: integers, floats, booleans and single CSV
 * records are parsed, and floats and CSV records are written back out. The parsing tests for
 * numbers and CSV run through tables that pair a text with whether it is accepted and what it
 * yields. The wanted value counts only for accepted texts, so rejected rows carry a filler there.
 */
#include "cli/values.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace cli {
namespace {

// The prefix picks the base: "010" is octal and gives 8, "0x_1f" gives 1 * 16 + 15 = 31. An
// underscore may stand between digits or right after a prefix, but not first, last or doubled.
// Both ends of the 64-bit range are accepted, and one step beyond either is an error, not a
// wrapped number.
TEST(ParseIntTest, AcceptsEveryNotationAndRejectsTheRest) {
  struct Case {
    const char* text;
    bool ok;
    std::int64_t want;
  };
  const Case cases[] = {
      {"0", true, 0},
      {"42", true, 42},
      {"+7", true, 7},
      {"-12", true, -12},
      {"010", true, 8},
      {"0o17", true, 15},
      {"0O17", true, 15},
      {"0x10", true, 16},
      {"0XfF", true, 255},
      {"0b101", true, 5},
      {"-0x10", true, -16},
      {"1_000_000", true, 1000000},
      {"0x_1f", true, 31},
      {"0_7", true, 7},
      {"9223372036854775807", true, std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808", true, std::numeric_limits<std::int64_t>::min()},
      {"9223372036854775808", false, 0},
      {"-9223372036854775809", false, 0},
      {"0x8000000000000000", false, 0},
      {"99999999999999999999999", false, 0},
      {"", false, 0},
      {"-", false, 0},
      {"0x", false, 0},
      {"08", false, 0},
      {"0b2", false, 0},
      {"_1", false, 0},
      {"1_", false, 0},
      {"1__0", false, 0},
      {"1.5", false, 0},
      {" 1", false, 0},
      {"1e3", false, 0},
      {"--1", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = ParseInt(c.text);
    // A wrong verdict ends the test here, because the lines after it would read a value that may
    // not exist. The message is taken from error() only when parsing failed.
    ASSERT_EQ(got.has_value(), c.ok) << (got ? "" : got.error().message);
    if (c.ok) {
      EXPECT_EQ(*got, c.want);
    }
  }
  // The message quotes the input and tells malformed text from a well-formed number that does not
  // fit.
  EXPECT_EQ(ParseInt("12a").error().message, "parsing \"12a\": invalid syntax");
  EXPECT_EQ(ParseInt("9223372036854775808").error().message, "parsing \"9223372036854775808\": value out of range");
}

// Hexadecimal floats need a binary exponent: "0x1.8P1" is 1.5 * 2 = 3, while "0x1" is rejected.
// The two range limits differ: "1e-400" is too small and becomes 0, but "1e400" is an error,
// although infinity can be asked for by name.
TEST(ParseFloatTest, AcceptsEveryNotationAndRejectsTheRest) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* text;
    bool ok;
    double want;
  };
  const Case cases[] = {
      {"1", true, 1},
      {"-2.5", true, -2.5},
      {"+.5", true, 0.5},
      {"5.", true, 5},
      {"1e3", true, 1000},
      {"1E-2", true, 0.01},
      {"1_000.5", true, 1000.5},
      {"1e1_0", true, 1e10},
      {"0x1p-2", true, 0.25},
      {"0x1.8P1", true, 3},
      {"0x_1p4", true, 16},
      {"inf", true, inf},
      {"-Infinity", true, -inf},
      {"+INF", true, inf},
      {"1e-400", true, 0},
      {"1e400", false, 0},
      {"0x1", false, 0},
      {"", false, 0},
      {".", false, 0},
      {"e5", false, 0},
      {"1e", false, 0},
      {"1e+", false, 0},
      {"1..2", false, 0},
      {"1_.5", false, 0},
      {"_1", false, 0},
      {"infin", false, 0},
      {"+nan", false, 0},
      {"1.5x", false, 0},
      {"0x1.8e1", false, 0},
      {"1,5", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = ParseFloat(c.text);
    ASSERT_EQ(got.has_value(), c.ok) << (got ? "" : got.error().message);
    if (c.ok) {
      // Exact comparison is intended: parsing must give the same double as the compiler's literal,
      // and infinity equals itself.
      EXPECT_EQ(*got, c.want);
    }
  }
  // NaN compares unequal even to itself, so it cannot go through the table above and needs isnan.
  for (const char* nan : {"nan", "NaN", "NAN"}) {
    SCOPED_TRACE(nan);
    auto got = ParseFloat(nan);
    ASSERT_TRUE(got.has_value());
    EXPECT_TRUE(std::isnan(*got));
  }
}

// Letter case matters: "TRUE", "true" and "True" pass, but "tRUE" does not. Surrounding blanks are
// not trimmed.
TEST(ParseBoolTest, AcceptsTheTwelveWordsOnly) {
  for (const char* t : {"1", "t", "T", "TRUE", "true", "True"}) EXPECT_TRUE(*ParseBool(t)) << t;
  for (const char* f : {"0", "f", "F", "FALSE", "false", "False"}) EXPECT_FALSE(*ParseBool(f)) << f;
  for (const char* bad : {"", "yes", "tRUE", "2", " true"}) EXPECT_FALSE(ParseBool(bad).has_value()) << bad;
}

// Blanks around a field are kept, and a doubled quote inside a quoted field stands for one. A line
// feed is accepted at the end of the record or inside quotes; elsewhere it would start a second
// record and is rejected.
TEST(ParseCsvRecordTest, ReadsOneRecord) {
  using List = std::vector<std::string>;
  struct Case {
    const char* text;
    bool ok;
    List want;
  };
  const Case cases[] = {
      {"", true, {}},
      {"a", true, {"a"}},
      {"a,b", true, {"a", "b"}},
      {"a,,b", true, {"a", "", "b"}},
      {",", true, {"", ""}},
      {"a,", true, {"a", ""}},
      {" a , b", true, {" a ", " b"}},
      {"\"x,y\"", true, {"x,y"}},
      {"\"say \"\"hi\"\"\",z", true, {"say \"hi\"", "z"}},
      {"\"\"", true, {""}},
      {"\"multi\nline\"", true, {"multi\nline"}},
      {"a,b\n", true, {"a", "b"}},
      {"a\"b", false, {}},
      {"\"a\"b", false, {}},
      {"\"open", false, {}},
      {"a\nb", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = ParseCsvRecord(c.text);
    ASSERT_EQ(got.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(*got, c.want);
    }
  }
}

// Floats get the shortest digits that read back to the same double, hence the seventeen digits for
// 0.1 + 0.2. Exponent form starts at 1e6 and at 1e-5, so 100000 and 0.0001 stay plain.
TEST(FormatTest, FloatsAndCsvRecords) {
  struct Case {
    double value;
    const char* want;
  };
  const Case cases[] = {
      {0, "0"},
      {2.5, "2.5"},
      {100000, "100000"},
      {1e6, "1e+06"},
      {1e-5, "1e-05"},
      {0.0001, "0.0001"},
      {-1.25e100, "-1.25e+100"},
      {123456.7, "123456.7"},
      {0.1 + 0.2, "0.30000000000000004"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatFloat(c.value), c.want);
  EXPECT_EQ(FormatFloat(std::numeric_limits<double>::infinity()), "+Inf");
  // A comma, a quote or a leading blank makes a field quoted. The last field is empty and written
  // bare, which leaves the record ending in a comma.
  EXPECT_EQ(FormatCsvRecord({"a", "b,c", "say \"x\"", " lead", ""}), "a,\"b,c\",\"say \"\"x\"\"\",\" lead\",");
}

}  // namespace
}  // namespace cli
