#include "base/number.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace base {

Decimal ShortestDecimal(double d) {
  Decimal decimal;
  decimal.negative = std::signbit(d);
  if (d == 0) {
    decimal.digits[0] = '0';
    decimal.length = 1;
    return decimal;
  }
  char buf[64];
  // Whole numbers below 2^53 are their own digits without trailing zeros:
  // neighbouring doubles are at most 1 apart there, so dropping any other
  // digit reads back as another number. This spares the general search.
  if (std::fabs(d) < 9007199254740992.0 && d == std::trunc(d)) {
    const auto written = std::to_chars(buf, buf + sizeof buf, static_cast<std::int64_t>(std::fabs(d)));
    auto length = static_cast<int>(written.ptr - buf);
    decimal.exponent = length - 1;
    while (length > 1 && buf[length - 1] == '0') --length;
    std::memcpy(decimal.digits, buf, static_cast<std::size_t>(length));
    decimal.length = length;
    return decimal;
  }
  // Scientific notation always carries the shortest round-trip digits;
  // the layout is ours to choose afterwards.
  auto result = std::to_chars(buf, buf + sizeof buf, std::fabs(d), std::chars_format::scientific);
  const char* p = buf;
  const char* end = result.ptr;
  while (p < end && *p != 'e') {
    if (*p != '.') decimal.digits[decimal.length++] = *p;
    ++p;
  }
  if (p < end) {
    ++p;  // 'e'
    int exponent = 0;
    const char* q = p;
    if (q < end && *q == '+') ++q;
    std::from_chars(q, end, exponent);
    decimal.exponent = exponent;
  }
  return decimal;
}

std::string FixedNotation(const Decimal& decimal) {
  std::string out;
  if (decimal.negative) out.push_back('-');
  std::string_view digits = decimal.digit_text();
  if (decimal.exponent < 0) {
    out.append("0.");
    out.append(static_cast<std::size_t>(-decimal.exponent - 1), '0');
    out.append(digits);
    return out;
  }
  const auto whole = static_cast<std::size_t>(decimal.exponent) + 1;
  if (digits.size() <= whole) {
    out.append(digits);
    out.append(whole - digits.size(), '0');
  } else {
    out.append(digits.substr(0, whole));
    out.push_back('.');
    out.append(digits.substr(whole));
  }
  return out;
}

std::string ExponentNotation(const Decimal& decimal) {
  std::string out;
  if (decimal.negative) out.push_back('-');
  std::string_view digits = decimal.digit_text();
  out.push_back(digits[0]);
  if (digits.size() > 1) {
    out.push_back('.');
    out.append(digits.substr(1));
  }
  out.push_back('e');
  out.push_back(decimal.exponent < 0 ? '-' : '+');
  const int magnitude = std::abs(decimal.exponent);
  if (magnitude < 10) out.push_back('0');
  out.append(std::to_string(magnitude));
  return out;
}

std::string FormatNumber(double d) {
  // Whole numbers below a million in magnitude print as their digits, as
  // the general form below would print them; they are most numbers in
  // answers (amounts, counts), and this spares the shortest-digits search.
  // Zero is left to the general form, which keeps the sign of -0.
  if (d >= -999999.0 && d <= 999999.0 && d != 0.0 && d == std::trunc(d)) {
    char text[16];
    const auto written = std::to_chars(text, text + sizeof text, static_cast<std::int64_t>(d));
    return std::string(text, written.ptr);
  }
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "+Inf" : "-Inf";
  const Decimal decimal = ShortestDecimal(d);
  if (decimal.exponent < -4 || decimal.exponent >= 6) return ExponentNotation(decimal);
  return FixedNotation(decimal);
}

}  // namespace base
