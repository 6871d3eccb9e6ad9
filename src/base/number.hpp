// Numbers as decimal text: the shortest digits that read back as the same
// double, laid out in fixed or exponent notation. The JSON writer, the
// plain-text output forms and the flag defaults and values all use these,
// so a number reads the same wherever the program prints it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

// The shortest decimal digits that read back as the same double, with the
// decimal exponent of the first digit: |d| = d1.d2...dn x 10^exponent.
// Zero gives the digits "0" and exponent 0.
struct Decimal {
  bool negative = false;
  char digits[32] = {};
  int length = 0;
  int exponent = 0;

  std::string_view digit_text() const { return {digits, static_cast<std::size_t>(length)}; }
};

// Splits a finite double into its shortest round-trip digits.
Decimal ShortestDecimal(double d);

// Positional notation of a Decimal (no exponent, no trailing zeros after a
// point, no point for integral values), with a leading "-" when negative.
std::string FixedNotation(const Decimal& decimal);

// Exponent notation: d1, then "." and the other digits when there are any,
// "e", the exponent's sign and at least two exponent digits.
std::string ExponentNotation(const Decimal& decimal);

// The plain-text form of a number: "NaN", "+Inf" and "-Inf"; otherwise
// the shortest round-trip digits, in exponent notation when the exponent is
// below -4 or at least 6 ("1e-05", "1.5e+06"), else in fixed notation
// ("0.0001", "123456.5", "-0").
std::string FormatNumber(double d);

}  // namespace base
