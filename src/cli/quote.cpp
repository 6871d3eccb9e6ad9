/*
 * Quotes text for display, escaping what would not print. Quote and QuoteChar share AppendEscaped,
 * which walks the input one UTF-8 character at a time and asks IsPrintable what may stay as it is.
 * BackquoteList prefers plain back-quotes and falls back to Quote for words that do not fit in
 * them. Malformed bytes are shown as hex escapes, so no input is rejected.
 */
#include "cli/quote.hpp"

#include <array>
#include <utility>

#include "base/text.hpp"

namespace cli {
namespace {

// Lies above U+10FFFF, so it cannot collide with a decoded character.
constexpr char32_t kInvalid = 0xFFFFFFFF;

// Decodes one UTF-8 character at the start of `s`; kInvalid (with length 1)
// for a malformed, overlong or surrogate sequence.
std::pair<char32_t, std::size_t> Decode(std::string_view s) {
  if (s.empty()) return {kInvalid, 0};
  const base::Utf8Char c = base::DecodeUtf8(s);
  // A failed decode is given length 1, so that loops over the text still advance and try again at
  // the next byte.
  if (c.length == 0) return {kInvalid, 1};
  return {c.code_point, c.length};
}

constexpr char kHex[] = "0123456789abcdef";

void AppendHex(std::string& out, char32_t value, int digits) {
  // Starts at the highest digit and keeps leading zeros: 0x1b with two digits takes shifts 4 and 0
  // and gives "1b".
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    out += kHex[(value >> shift) & 0xF];
  }
}

void AppendEscaped(std::string& out, std::string_view s, char quote) {
  while (!s.empty()) {
    auto [rune, len] = Decode(s);
    if (rune == kInvalid) {
      out += "\\x";
      // Writes the raw byte, not the rune, which holds only the marker: a stray 0xFF becomes \xff.
      AppendHex(out, static_cast<unsigned char>(s[0]), 2);
      s.remove_prefix(1);
      continue;
    }
    std::string_view bytes = s.substr(0, len);
    s.remove_prefix(len);
    // Must come before the printable test, which would let the quote and the backslash through
    // unescaped. Only the quote in use is escaped, so Quote leaves ' alone and QuoteChar leaves ".
    if (rune == static_cast<char32_t>(quote) || rune == '\\') {
      out += '\\';
      out += static_cast<char>(rune);
      continue;
    }
    if (IsPrintable(rune)) {
      out.append(bytes);
      continue;
    }
    switch (rune) {
      case '\a':
        out += "\\a";
        // Inside the switch, continue moves on to the next character of the outer loop, while
        // break goes on to the numeric escapes.
        continue;
      case '\b':
        out += "\\b";
        continue;
      case '\f':
        out += "\\f";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\v':
        out += "\\v";
        continue;
      default:
        break;
    }
    if (rune < ' ' || rune == 0x7F) {
      out += "\\x";
      AppendHex(out, rune, 2);
    } else if (rune < 0x10000) {
      out += "\\u";
      AppendHex(out, rune, 4);
    } else {
      out += "\\U";
      AppendHex(out, rune, 8);
    }
  }
}

// Both ends are inclusive.
struct Range {
  char32_t lo;
  char32_t hi;
};

// Code points that are not printable beyond the C0/C1 controls: separators
// other than the ASCII space, format characters, private use, and the
// unassigned stretches of the supplementary planes and noncharacters.
constexpr std::array kUnprintable{
    Range{0x00A0, 0x00A0},   Range{0x00AD, 0x00AD},   Range{0x0600, 0x0605},   Range{0x061C, 0x061C},
    Range{0x06DD, 0x06DD},   Range{0x070F, 0x070F},   Range{0x0890, 0x0891},   Range{0x08E2, 0x08E2},
    Range{0x1680, 0x1680},   Range{0x180E, 0x180E},   Range{0x2000, 0x200F},   Range{0x2028, 0x202F},
    Range{0x205F, 0x2064},   Range{0x2066, 0x206F},   Range{0x3000, 0x3000},   Range{0xD800, 0xF8FF},
    Range{0xFDD0, 0xFDEF},   Range{0xFEFF, 0xFEFF},   Range{0xFFF0, 0xFFFB},   Range{0xFFFE, 0xFFFF},
    Range{0x110BD, 0x110BD}, Range{0x110CD, 0x110CD}, Range{0x13430, 0x1343F}, Range{0x1BCA0, 0x1BCA3},
    Range{0x1D173, 0x1D17A}, Range{0x3FFFE, 0xDFFFF}, Range{0xE0000, 0xE00FF}, Range{0xE01F0, 0x10FFFF},
};

}  // namespace

bool IsPrintable(char32_t rune) {
  if (rune < 0x20 || (rune >= 0x7F && rune < 0xA0)) return false;
  if (rune < 0x7F) return true;
  // The mask drops the plane and the lowest bit, so U+1FFFE and U+1FFFF both match.
  if ((rune & 0xFFFE) == 0xFFFE) return false;  // noncharacters at the end of each plane
  for (const Range& r : kUnprintable) {
    if (rune >= r.lo && rune <= r.hi) return false;
  }
  return true;
}

std::string Quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  AppendEscaped(out, text, '"');
  out += '"';
  return out;
}

// Escapes all of `ch`, not just its first character.
std::string QuoteChar(std::string_view ch) {
  std::string out = "'";
  AppendEscaped(out, ch, '\'');
  out += '\'';
  return out;
}

// Gives 0 for empty text and 1 for a malformed start.
std::size_t CharLength(std::string_view text) { return Decode(text).second; }

std::string BackquoteList(const std::vector<std::string>& words) {
  std::string out = "[";
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += ' ';
    const std::string& w = words[i];
    bool plain = true;
    std::string_view s = w;
    while (!s.empty() && plain) {
      auto [rune, len] = Decode(s);
      // Nothing can be escaped between back-quotes, so a word with one of these goes through Quote
      // instead: the words a and b`c give [`a` "b`c"]. A tab is allowed, and an empty word gives
      // two back-quotes.
      if (rune == kInvalid || rune == '`' || rune == 0xFEFF || rune == 0x7F || (rune < ' ' && rune != '\t')) {
        plain = false;
      }
      s.remove_prefix(len);
    }
    out += plain ? "`" + w + "`" : Quote(w);
  }
  out += ']';
  return out;
}

}  // namespace cli
