#include "base/number.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace base {
namespace {

// The one number form behind flag values and defaults, query and header
// values and plain-text output cells: the edges of the fixed range on both
// sides, signs, zeros, the extremes of double and the special values.
TEST(FormatNumberTest, ShortestDigitsInFixedOrExponentForm) {
  struct Case {
    double value;
    const char* want;
  };
  const Case cases[] = {
      {0, "0"},
      {-0.0, "-0"},
      {1, "1"},
      {-2.5, "-2.5"},
      {0.1 + 0.2, "0.30000000000000004"},
      {0.0001, "0.0001"},
      {0.000099, "9.9e-05"},
      {999999, "999999"},
      {-999999, "-999999"},
      {-4500, "-4500"},
      {999999.5, "999999.5"},
      {1000000, "1e+06"},
      {-1234567, "-1.234567e+06"},
      {1e100, "1e+100"},
      {-1.5e-7, "-1.5e-07"},
      {9007199254740993.0, "9.007199254740992e+15"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {std::nan(""), "NaN"},
      {std::numeric_limits<double>::infinity(), "+Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(FormatNumber(c.value), c.want);
  }
}

TEST(FormatNumberTest, WholeNumbersMatchTheShortestDigitsForm) {
  // Whole numbers take a shortcut; it must print what the digits form does.
  for (double d = -1100000; d <= 1100000; d += 997) {
    for (double n : {d, d + 1, std::nextafter(d, 0.0)}) {
      const Decimal decimal = ShortestDecimal(n);
      const std::string want =
          decimal.exponent < -4 || decimal.exponent >= 6 ? ExponentNotation(decimal) : FixedNotation(decimal);
      ASSERT_EQ(FormatNumber(n), want) << n;
    }
  }
}

TEST(ShortestDecimalTest, WholeNumbersMatchTheGeneralSearch) {
  // Whole numbers below 2^53 take a shortcut; it must give the digits and
  // exponent of the shortest round-trip form.
  std::vector<double> values = {1, 10, 1767225600, 9007199254740991.0, 9007199254740990.0, 4503599627370497.0};
  for (double p = 1; p < 9007199254740992.0; p *= 10) {
    for (double n : {p - 1, p + 1, p * 3, p * 7 + 5, std::trunc(p * 1.23456789)}) values.push_back(n);
  }
  for (double n : values) {
    if (n <= 0 || n >= 9007199254740992.0) continue;
    for (double v : {n, -n}) {
      char text[64];
      const auto written = std::to_chars(text, text + sizeof text, std::fabs(v), std::chars_format::scientific);
      const std::string general(text, written.ptr);
      const std::size_t e = general.find('e');
      std::string digits = general.substr(0, e);
      digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
      const Decimal d = ShortestDecimal(v);
      SCOPED_TRACE(general);
      EXPECT_EQ(d.negative, v < 0);
      EXPECT_EQ(d.digit_text(), digits);
      EXPECT_EQ(d.exponent, std::stoi(general.substr(e + 1)));
    }
  }
}

TEST(ShortestDecimalTest, DigitsAndExponentOfTheFirstDigit) {
  struct Case {
    double value;
    bool negative;
    const char* digits;
    int exponent;
  };
  const Case cases[] = {
      {0, false, "0", 0},         {-0.0, true, "0", 0},   {123.45, false, "12345", 2},
      {-0.00012, true, "12", -4}, {1e21, false, "1", 21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.digits);
    const Decimal d = ShortestDecimal(c.value);
    EXPECT_EQ(d.negative, c.negative);
    EXPECT_EQ(d.digit_text(), c.digits);
    EXPECT_EQ(d.exponent, c.exponent);
  }
}

}  // namespace
}  // namespace base
