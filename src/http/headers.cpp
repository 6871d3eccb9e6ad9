/*
 * Checks and normalizes header text and keeps an ordered list searched by linear scan. Set stores
 * names through CanonicalHeaderKey and lookups compare with EqualFold, so any letter case finds
 * the entry. Set does not validate: CallHeaders runs IsToken and IsValidHeaderValue over the
 * finished list.
 */
#include "http/headers.hpp"

#include <algorithm>

namespace http {

namespace {

bool IsTokenChar(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  // Setting bit 0x20 folds upper case onto lower: 'A' (0x41) becomes 'a' (0x61).
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~':
      return true;
    default:
      return false;
  }
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

}  // namespace

bool IsToken(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return IsTokenChar(static_cast<unsigned char>(c)); });
}

bool IsValidHeaderValue(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) {
    // Unsigned, so bytes from 0x80 up pass; as negative chars they would count as below 0x20.
    auto b = static_cast<unsigned char>(c);
    return (b < 0x20 && b != '\t') || b == 0x7f;
  });
}

std::string CanonicalHeaderKey(std::string_view name) {
  std::string out(name);
  if (!IsToken(name)) return out;
  bool upper = true;
  for (char& c : out) {
    c = upper ? UpperAscii(c) : LowerAscii(c);
    upper = c == '-';
  }
  return out;
}

bool EqualFold(std::string_view a, std::string_view b) {
  // The size check must come first: std::equal reads as many characters from b as a has.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

void Headers::Set(std::string_view name, std::string value) {
  std::string key = CanonicalHeaderKey(name);
  for (Header& h : entries_) {
    if (EqualFold(h.name, key)) {
      h.name = std::move(key);
      h.value = std::move(value);
      return;
    }
  }
  entries_.push_back(Header{std::move(key), std::move(value)});
}

void Headers::Del(std::string_view name) {
  std::erase_if(entries_, [&](const Header& h) { return EqualFold(h.name, name); });
}

const std::string* Headers::Get(std::string_view name) const {
  for (const Header& h : entries_) {
    // Points into entries_, so a later Set or Del can leave it dangling.
    if (EqualFold(h.name, name)) return &h.value;
  }
  return nullptr;
}

}  // namespace http
