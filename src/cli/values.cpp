/*
 * Converts flag text to booleans, integers, doubles and lists of strings, and writes numbers and
 * lists back as text. The parsers return either a value or an error that quotes the text. ParseInt
 * and ParseFloat strip the sign first and share UnderscoresOk for the placing of underscores, so
 * their own digit loops can simply skip them. ParseCsvRecord and FormatCsvRecord follow the same
 * quoting rule, a quote inside a quoted field being doubled.
 */
#include "cli/values.hpp"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "base/number.hpp"

namespace cli {
namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

bool IsHexDigit(char c) {
  char l = Lower(c);
  return IsDecimalDigit(c) || (l >= 'a' && l <= 'f');
}

std::string QuoteForError(std::string_view text) {
  // The description names the text in double quotes; the caller's message
  // quotes the whole value again, so only the bare minimum is escaped here.
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

base::Unexpected SyntaxError(std::string_view text) {
  return base::Fail("parsing " + QuoteForError(text) + ": invalid syntax");
}

base::Unexpected RangeError(std::string_view text) {
  return base::Fail("parsing " + QuoteForError(text) + ": value out of range");
}

// Underscores may only separate digits; a base prefix counts as a digit.
// `text` is the number without its sign.
bool UnderscoresOk(std::string_view s) {
  // One character of state is enough, since an underscore is judged by its neighbours. "1_000" and
  // "0x_1" pass, "1__0" fails at the second underscore and "1_" at the end.
  char saw = '^';  // ^ start, 0 digit or prefix, _ underscore, ! other
  std::size_t i = 0;
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' && (Lower(s[1]) == 'b' || Lower(s[1]) == 'o' || Lower(s[1]) == 'x')) {
    i = 2;
    saw = '0';
    hex = Lower(s[1]) == 'x';
  }
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (IsDecimalDigit(c) || (hex && IsHexDigit(c))) {
      saw = '0';
      continue;
    }
    if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    // The character after an underscore was no digit, as in "1_.5".
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

int DigitValue(char c) {
  if (IsDecimalDigit(c)) return c - '0';
  char l = Lower(c);
  if (l >= 'a' && l <= 'z') return l - 'a' + 10;
  // Larger than any base used here, so the caller's d >= base test rejects the character.
  return 99;
}

}  // namespace

base::Result<bool> ParseBool(std::string_view text) {
  if (text == "1" || text == "t" || text == "T" || text == "TRUE" || text == "true" || text == "True") {
    return true;
  }
  if (text == "0" || text == "f" || text == "F" || text == "FALSE" || text == "false" || text == "False") {
    return false;
  }
  return SyntaxError(text);
}

base::Result<std::int64_t> ParseInt(std::string_view text) {
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return SyntaxError(text);
  // Checked on the text with its base prefix still there, because an underscore directly after the
  // prefix is allowed.
  if (!UnderscoresOk(s)) return SyntaxError(text);

  int base = 10;
  std::string_view digits = s;
  // A single "0" skips this and is read as decimal.
  if (s[0] == '0' && s.size() > 1) {
    char l = Lower(s[1]);
    if (l == 'x') {
      base = 16;
      digits.remove_prefix(2);
    } else if (l == 'o') {
      base = 8;
      digits.remove_prefix(2);
    } else if (l == 'b') {
      base = 2;
      digits.remove_prefix(2);
    } else {
      // "017" is 15, and "08" is a syntax error because 8 is no octal digit.
      base = 8;
      digits.remove_prefix(1);
    }
  }

  // Accumulate the magnitude as unsigned so that the most negative value fits.
  constexpr std::uint64_t kMaxMagnitude = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
  std::uint64_t magnitude = 0;
  bool any_digit = false;
  bool overflow = false;
  for (char c : digits) {
    if (c == '_') continue;
    int d = DigitValue(c);
    if (d >= base) return SyntaxError(text);
    any_digit = true;
    if (overflow) continue;  // keep checking the syntax of the rest
    // Tests before multiplying, so the unsigned arithmetic cannot wrap. For 9223372036854775809
    // the last step has d = 9 and a bound of 922337203685477579; the magnitude 922337203685477580
    // exceeds it. With a last digit of 8 the bound is 922337203685477580 and the number passes.
    if (magnitude > (kMaxMagnitude - static_cast<std::uint64_t>(d)) / static_cast<std::uint64_t>(base)) {
      overflow = true;
      continue;
    }
    magnitude = magnitude * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
  }
  // "0x" alone has no digits; a lone leading "0" is the digit itself.
  if (!any_digit && !(base == 8 && digits.size() + 1 == s.size())) return SyntaxError(text);
  // A magnitude of exactly 2^63 is valid only with a minus sign.
  if (overflow || magnitude > kMaxMagnitude || (!negative && magnitude == kMaxMagnitude)) {
    return RangeError(text);
  }
  if (negative) {
    // 2^63 has no positive std::int64_t counterpart to negate, so the minimum is returned
    // directly.
    return magnitude == kMaxMagnitude ? std::numeric_limits<std::int64_t>::min()
                                      : -static_cast<std::int64_t>(magnitude);
  }
  return static_cast<std::int64_t>(magnitude);
}

// Handles the special names first, then walks the number by its grammar while building a copy
// without underscores, and lets strtod convert that copy.
base::Result<double> ParseFloat(std::string_view text) {
  std::string_view s = text;
  bool negative = false;
  bool signed_text = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    signed_text = true;
    s.remove_prefix(1);
  }
  auto equals_ignoring_case = [](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      // Only a is lower-cased, so b must be given in lower case.
      if (Lower(a[i]) != b[i]) return false;
    }
    return true;
  };
  if (equals_ignoring_case(s, "inf") || equals_ignoring_case(s, "infinity")) {
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  // A sign rules this out: "-nan" falls through and fails for want of digits.
  if (!signed_text && equals_ignoring_case(s, "nan")) return std::numeric_limits<double>::quiet_NaN();

  // Check the grammar ourselves (strtod is more lenient), collecting the
  // number without underscores for the conversion.
  std::string clean;
  clean.reserve(s.size() + 1);
  // A plus sign is dropped, since it does not change the value.
  if (negative) clean += '-';
  std::size_t i = 0;
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' && Lower(s[1]) == 'x') {
    hex = true;
    clean += "0x";
    i = 2;
  }
  bool underscores = false;
  bool saw_digits = false;
  bool saw_dot = false;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c == '_') {
      // Only noted here; UnderscoresOk judges the positions once the rest of the grammar has
      // passed.
      underscores = true;
      continue;
    }
    if (c == '.') {
      if (saw_dot) return SyntaxError(text);
      saw_dot = true;
      clean += c;
      continue;
    }
    if (hex ? IsHexDigit(c) : IsDecimalDigit(c)) {
      saw_digits = true;
      clean += c;
      continue;
    }
    break;
  }
  // Rejects the empty text, a lone "." and "0x" without digits.
  if (!saw_digits) return SyntaxError(text);
  bool saw_exponent = false;
  // Hexadecimal numbers mark the exponent with p because e is one of their digits.
  if (i < s.size() && Lower(s[i]) == (hex ? 'p' : 'e')) {
    saw_exponent = true;
    clean += s[i];
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) clean += s[i++];
    // The exponent must start with a digit, so "1e", "1e+" and "1e_5" all fail.
    if (i >= s.size() || !IsDecimalDigit(s[i])) return SyntaxError(text);
    for (; i < s.size() && (IsDecimalDigit(s[i]) || s[i] == '_'); ++i) {
      if (s[i] == '_') {
        underscores = true;
        continue;
      }
      clean += s[i];
    }
  }
  if (i != s.size()) return SyntaxError(text);
  // "0x10" is refused here, while "0x10p0" gives 16.
  if (hex && !saw_exponent) return SyntaxError(text);
  if (underscores && !UnderscoresOk(s)) return SyntaxError(text);

  // The program never changes the C locale, so strtod reads "." as the point.
  errno = 0;
  char* end = nullptr;
  double value = std::strtod(clean.c_str(), &end);
  if (end != clean.c_str() + clean.size()) return SyntaxError(text);
  // strtod returns infinity on overflow, as for "1e400". Infinities written by name have already
  // returned above, so this one can only come from a number too large.
  if (std::isinf(value)) return RangeError(text);
  return value;
}

// Each turn of the outer loop reads one field and then the comma after it. The text a,"b,c" gives
// the two fields a and b,c.
base::Result<std::vector<std::string>> ParseCsvRecord(std::string_view text) {
  std::vector<std::string> fields;
  // An empty value, or one that is only a line ending, holds no fields.
  if (text.empty() || text == "\n" || text == "\r\n") return fields;
  std::size_t i = 0;
  const std::size_t n = text.size();
  // Takes an offset from 0 and reports the column from 1, counted in bytes.
  auto fail = [](std::size_t column, const char* what) {
    return base::Fail("parse error on column " + std::to_string(column + 1) + ": " + what);
  };
  while (true) {
    std::string field;
    if (i < n && text[i] == '"') {
      ++i;
      bool closed = false;
      while (i < n) {
        char c = text[i];
        if (c == '"') {
          // A doubled quote stands for one quote and does not close the field; this must be tested
          // before the closing case.
          if (i + 1 < n && text[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          closed = true;
          ++i;
          break;
        }
        field += c;
        ++i;
      }
      if (!closed) return fail(i, "extraneous or missing \" in quoted-field");
      if (i < n && text[i] != ',') {
        // A line ending after the closing quote ends the record.
        if (text.substr(i) == "\n" || text.substr(i) == "\r\n") {
          fields.push_back(std::move(field));
          return fields;
        }
        return fail(i, "extraneous or missing \" in quoted-field");
      }
    } else {
      while (i < n && text[i] != ',') {
        char c = text[i];
        // A quote may open a field but not appear later in an unquoted one: a"b fails on column 2.
        if (c == '"') return fail(i, "bare \" in non-quoted field");
        if (c == '\n' || c == '\r') {
          // A line ending closes the record; nothing may follow it, since
          // the value is one line and the rest would be silently dropped.
          if (text.substr(i) == "\n" || text.substr(i) == "\r\n") {
            fields.push_back(std::move(field));
            return fields;
          }
          return fail(i, "line break in value");
        }
        field += c;
        ++i;
      }
    }
    fields.push_back(std::move(field));
    if (i >= n) break;
    ++i;  // the comma
    // A comma at the very end is followed by one more, empty field, so "a," gives two. The loop
    // would otherwise have to run again with nothing left to read.
    if (i == n) {
      fields.emplace_back();
      break;
    }
  }
  return fields;
}

std::string FormatFloat(double value) { return base::FormatNumber(value); }

std::string FormatCsvRecord(const std::vector<std::string>& fields) {
  std::string out;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += ',';
    const std::string& f = fields[i];
    // Commas, quotes and line breaks would be misread by ParseCsvRecord without quotes around the
    // field. A leading space or tab is quoted as well.
    bool quote = f.find_first_of(",\"\r\n") != std::string::npos || (!f.empty() && (f[0] == ' ' || f[0] == '\t'));
    if (!quote) {
      out += f;
      continue;
    }
    out += '"';
    for (char c : f) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  return out;
}

}  // namespace cli
