/*
 * Builds each warning as one string, from the stamp, the message and the quoted attributes, and
 * hands it to the writer in a single call. Quoting takes two passes: a scan decides whether a
 * value can stay bare, and only if not does a second pass copy it with escapes. Both passes step
 * through the value by the same decoder and character classes, so what forces the quotes beyond
 * ASCII is also what gets escaped.
 */
#include "base/logger.hpp"

#include <ctime>
#include <utility>

#include "base/text.hpp"

namespace base {
namespace {

// The code point of the UTF-8 sequence at s[i] and its length in `size`;
// -1 with size 1 for a byte that starts no well-formed sequence.
long DecodeRune(std::string_view s, std::size_t i, std::size_t& size) {
  // The size is never left at 0, so a loop that adds it always moves forward.
  const Utf8Char c = DecodeUtf8(s.substr(i));
  if (c.length == 0) {
    size = 1;
    return -1;
  }
  size = c.length;
  return static_cast<long>(c.code_point);
}

// Space characters beyond ASCII (Unicode White_Space).
bool IsWideSpace(long cp) {
  return cp == 0x85 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 ||
         cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

// Characters beyond ASCII that print nothing visible: C1 controls, format
// characters, private use and noncharacters. Unassigned code points are not
// tracked; they are rare enough in warning values not to matter.
bool IsWideNonPrinting(long cp) {
  // The mask test catches the last two code points of every plane: 0x1FFFE & 0xFFFE is 0xFFFE, and
  // so is 0x1FFFF & 0xFFFE.
  return (cp >= 0x80 && cp <= 0x9F) || cp == 0xAD || cp == 0x061C || cp == 0x180E || (cp >= 0x200B && cp <= 0x200F) ||
         (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x206F) || cp == 0xFEFF ||
         (cp >= 0xFFF9 && cp <= 0xFFFB) || (cp >= 0xE000 && cp <= 0xF8FF) || (cp >= 0xF0000) ||
         (cp & 0xFFFE) == 0xFFFE || (cp >= 0xFDD0 && cp <= 0xFDEF) || (cp >= 0xE0000 && cp <= 0xE007F);
}

// Stops at the first character that forces quotes. A backslash is not one of them: a\b stays bare,
// though within quotes it is doubled.
bool NeedsQuoting(std::string_view s) {
  if (s.empty()) return true;
  for (std::size_t i = 0; i < s.size();) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      if (b <= 0x20 || b == 0x7F || b == '=' || b == '"') return true;
      ++i;
      continue;
    }
    std::size_t size = 1;
    long cp = DecodeRune(s, i, size);
    if (cp < 0 || IsWideSpace(cp) || IsWideNonPrinting(cp)) return true;
    i += size;
  }
  return false;
}

void AppendHex(std::string& out, unsigned long v, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Highest digit first, padded with zeros: 0xA0 with 4 digits shifts by 12, 8, 4 and 0 and gives
  // 00a0.
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(v >> shift) & 0xF];
}

std::string LocalTimeStampOf(std::time_t when) {
  std::tm local{};
  // The fallback has the same width and layout as a real stamp, so the line keeps its shape.
  if (::localtime_r(&when, &local) == nullptr) return "0000/00/00 00:00:00";
  char buf[32];
  std::size_t n = std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S", &local);
  return std::string(buf, n);
}

}  // namespace

// Every start writes a few dozen warnings within the same second; the stamp
// is formatted again only when the second changes.
Logger::Logger(Writer& out)
    : Logger(out, [last = std::time_t(-1), stamp = std::string()]() mutable {
        // The last second and its stamp live in the closure, which is why it is mutable; each
        // logger built this way caches its own.
        std::time_t now = std::time(nullptr);
        if (now != last) {
          last = now;
          stamp = LocalTimeStampOf(now);
        }
        return stamp;
      }) {}

Logger::Logger(Writer& out, Clock clock) : out_(out), clock_(std::move(clock)) {}

void Logger::Warn(std::string_view message, std::initializer_list<LogAttr> attrs) {
  std::string line = clock_();
  line += " WARN ";
  // The message and the keys go in as they are; only values are quoted, so a line feed in a
  // message would split the line.
  line += message;
  for (const LogAttr& attr : attrs) {
    line += ' ';
    line += attr.key;
    line += '=';
    line += QuoteLogValue(attr.value);
  }
  line += '\n';
  out_.Write(line);
}

std::string LocalTimeStamp() { return LocalTimeStampOf(std::time(nullptr)); }

std::string QuoteLogValue(std::string_view value) {
  // An empty value does not pass here and comes out as a pair of quotes, so the key is not left
  // with nothing after it.
  if (!NeedsQuoting(value)) return std::string(value);
  std::string out = "\"";
  for (std::size_t i = 0; i < value.size();) {
    unsigned char b = static_cast<unsigned char>(value[i]);
    if (b < 0x80) {
      switch (b) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\a':
          out += "\\a";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\v':
          out += "\\v";
          break;
        default:
          // Control characters without a short escape: 0x1B becomes \x1b.
          if (b < 0x20 || b == 0x7F) {
            out += "\\x";
            AppendHex(out, b, 2);
          } else {
            out += static_cast<char>(b);
          }
      }
      ++i;
      continue;
    }
    std::size_t size = 1;
    long cp = DecodeRune(value, i, size);
    // Only the one bad byte is escaped and decoding resumes at the next, so valid text after it is
    // kept.
    if (cp < 0) {
      out += "\\x";
      AppendHex(out, b, 2);
    } else if (IsWideSpace(cp) || IsWideNonPrinting(cp)) {
      if (cp < 0x10000) {
        out += "\\u";
        AppendHex(out, static_cast<unsigned long>(cp), 4);
      } else {
        out += "\\U";
        AppendHex(out, static_cast<unsigned long>(cp), 8);
      }
    } else {
      out.append(value.substr(i, size));
    }
    i += size;
  }
  out += '"';
  return out;
}

}  // namespace base
