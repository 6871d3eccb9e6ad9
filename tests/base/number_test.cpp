#include "base/number.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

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
