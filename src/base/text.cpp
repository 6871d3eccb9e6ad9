/*
 * Prepares text for URLs and terminals: it masks passwords, recognises loopback hosts, decodes
 * UTF-8, percent-encodes bytes and makes control characters visible. DecodeUtf8 takes the sequence
 * length from Utf8PatternLength and then checks the bytes. VisibleForm builds on that decoder to
 * classify one character at a time, and both ShowControls and HasControls step through their text
 * by the length it reports, so the two agree on what counts as a control. The functions keep no
 * state between calls.
 */
#include "base/text.hpp"

#include <cstring>

namespace base {

std::string RedactURL(std::string_view url) {
  std::size_t start = url.find("://");
  if (start == std::string_view::npos) return std::string(url);
  start += 3;
  std::size_t end = url.find_first_of("/?#", start);
  if (end == std::string_view::npos) end = url.size();
  const std::size_t at = url.rfind('@', end - 1);
  if (at == std::string_view::npos || at < start) return std::string(url);
  const std::size_t colon = url.find(':', start);
  if (colon == std::string_view::npos || colon > at) return std::string(url);
  return std::string(url.substr(0, colon + 1)) + "xxxxx" + std::string(url.substr(at));
}

bool IsLoopbackHost(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host == "::1") return true;
  if (host.size() == 9) {
    std::string lower(host);
    for (char& c : lower) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (lower == "localhost") return true;
  }
  // Four numbers of one to three digits up to 255, the first 127.
  int parts = 0;
  std::size_t i = 0;
  for (; parts < 4; ++parts) {
    if (parts > 0) {
      if (i >= host.size() || host[i] != '.') return false;
      ++i;
    }
    const std::size_t start = i;
    unsigned value = 0;
    // Stopping at three digits keeps value at 999 or less; a fourth digit then fails as a missing
    // dot or as text left over.
    while (i < host.size() && i - start < 3 && host[i] >= '0' && host[i] <= '9')
      value = value * 10 + static_cast<unsigned>(host[i++] - '0');
    if (i == start || value > 255 || (parts == 0 && value != 127)) return false;
  }
  // Text after the fourth number makes it another name, such as "127.0.0.1.example".
  return i == host.size();
}

std::size_t Utf8PatternLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

Utf8Char DecodeUtf8(std::string_view text, Utf8Forms forms) {
  if (text.empty()) return {};
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char b0 = byte(0);
  if (b0 < 0x80) return {b0, 1};
  const std::size_t length = Utf8PatternLength(b0);
  if (length == 0) return {};
  // The lead byte's payload: the bits after its pattern.
  char32_t code_point = b0 & (0x7Fu >> length);
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (forms == Utf8Forms::kWellFormed) {
    // Lead bytes and ranges of the second byte follow the table of
    // well-formed sequences: they exclude overlong forms, surrogates and
    // code points above U+10FFFF.
    if (b0 < 0xC2 || b0 > 0xF4) return {};
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  }
  // Comes before byte(1) is read, so a sequence cut off by the end of the text gives length 0
  // instead of an access past it.
  if (text.size() < length) return {};
  if (byte(1) < lo || byte(1) > hi) return {};
  // Each continuation byte adds six bits: for E2 82 AC the lead leaves 0x2, then come 0x82 and
  // 0x20AC. The second byte has already passed the lo..hi check, so the range test starts at the
  // third.
  for (std::size_t i = 1; i < length; ++i) {
    if (i > 1 && (byte(i) < 0x80 || byte(i) > 0xBF)) return {};
    code_point = (code_point << 6) | (byte(i) & 0x3Fu);
  }
  return {code_point, length};
}

std::string PercentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Unsigned, so that b >> 4 stays a valid index into kHex for bytes from 0x80 up: 0xE9 gives
    // "%E9".
    auto b = static_cast<unsigned char>(c);
    bool unreserved = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
                      b == '.' || b == '_' || b == '~';
    if (unreserved) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0x0F]);
    }
  }
  return out;
}

}  // namespace base

namespace base {

namespace {

// How ShowControls writes the character at the start of `text`, or an empty
// view when it is copied as it is. `length` receives the bytes it covers.
std::string_view VisibleForm(std::string_view text, Tabs tabs, std::size_t& length, char (&scratch)[8]) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto b0 = static_cast<unsigned char>(text[0]);
  length = 1;
  if (b0 == '\n') return {};
  if (b0 == '\t') return tabs == Tabs::kKeep ? std::string_view{} : std::string_view("\\t");
  if (b0 == '\r') return "\\r";
  if (b0 < 0x20 || b0 == 0x7F) {
    scratch[0] = '\\';
    scratch[1] = 'x';
    scratch[2] = kHex[b0 >> 4];
    scratch[3] = kHex[b0 & 0xF];
    // This view points into the caller's scratch and holds only until the next call with the same
    // buffer; callers use it before they go on.
    return {scratch, 4};
  }
  if (b0 < 0x80) return {};
  const std::size_t sequence = Utf8SequenceLength(text);
  if (sequence == 2 && b0 == 0xC2 && static_cast<unsigned char>(text[1]) <= 0x9F) {
    const auto code = static_cast<unsigned char>(text[1]);
    length = 2;
    std::memcpy(scratch, "\\u00", 4);
    scratch[4] = kHex[code >> 4];
    scratch[5] = kHex[code & 0xF];
    return {scratch, 6};
  }
  // Requires sequence == 0 because text may start with a broken sequence; continuation bytes of
  // valid characters never get here, being skipped whole with their lead byte.
  if (sequence == 0 && b0 <= 0x9F) {
    scratch[0] = '\\';
    scratch[1] = 'x';
    scratch[2] = kHex[b0 >> 4];
    scratch[3] = kHex[b0 & 0xF];
    return {scratch, 4};
  }
  // Never 0, even for an invalid byte; otherwise the loops that advance by length would not end.
  length = sequence == 0 ? 1 : sequence;
  return {};
}

}  // namespace

std::string ShowControls(std::string_view text, Tabs tabs) {
  std::string out;
  out.reserve(text.size());
  char scratch[8];
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t length = 0;
    const std::string_view shown = VisibleForm(text.substr(i), tabs, length, scratch);
    if (shown.empty()) {
      out.append(text.substr(i, length));
    } else {
      out.append(shown);
    }
    i += length;
  }
  return out;
}

std::string ShowControlsInLine(std::string_view text) {
  // ShowControls copies line feeds alone as they are.
  const std::string shown = ShowControls(text, Tabs::kShow);
  std::string out;
  out.reserve(shown.size());
  // Going byte by byte cannot split a character, since no byte of a multi-byte UTF-8 sequence
  // equals '\n'.
  for (const char c : shown) {
    if (c == '\n') {
      out.append("\\n");
    } else {
      out.push_back(c);
    }
  }
  return out;
}

bool HasControls(std::string_view text, Tabs tabs) {
  char scratch[8];
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t length = 0;
    // Stops at the first character that would be rewritten, without building the output.
    if (!VisibleForm(text.substr(i), tabs, length, scratch).empty()) return true;
    i += length;
  }
  return false;
}

}  // namespace base
