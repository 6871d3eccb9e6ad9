// Reading the configuration file's TOML with toml++. This is the only file
// that sees the library.
#include <toml++/toml.h>

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>

#include "config/codec.hpp"

namespace config {
namespace {

// toml++ builds one nested table per part of a dotted key and recurses over
// them, so a line of tens of thousands of dots exhausts the stack. A
// configuration file has a handful of dots per line; a line with more than
// this many dots outside strings and comments is refused before parsing.
constexpr std::size_t kMaxDotsPerLine = 1000;

// Finds where the string that opens at text[i] (a quote) ends, following
// TOML's four string forms; returns the index after its closing quote, or
// the end of the line for an unterminated single-line string.
std::size_t SkipString(std::string_view text, std::size_t i) {
  const char quote = text[i];
  const bool escapes = quote == '"';
  const bool multi = text.substr(i, 3) == std::string_view(quote == '"' ? "\"\"\"" : "'''");
  i += multi ? 3 : 1;
  while (i < text.size()) {
    const char c = text[i];
    if (escapes && c == '\\') {
      i += 2;
      continue;
    }
    if (!multi && c == '\n') return i;
    if (c == quote) {
      if (!multi) return i + 1;
      if (text.substr(i, 3) == std::string_view(quote == '"' ? "\"\"\"" : "'''")) {
        // Up to two more quotes may belong to the content ("""a"""""").
        i += 3;
        while (i < text.size() && text[i] == quote) ++i;
        return i;
      }
    }
    ++i;
  }
  return i;
}

bool NestsTooDeep(std::string_view text) {
  std::size_t dots = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"' || c == '\'') {
      i = SkipString(text, i);
    } else if (c == '#') {
      while (i < text.size() && text[i] != '\n') ++i;
    } else {
      if (c == '\n') dots = 0;
      if (c == '.' && ++dots > kMaxDotsPerLine) return true;
      ++i;
    }
  }
  return false;
}

// Letter case folded the way Unicode's simple folding does for the letters
// that occur in our keys: ASCII, plus the Kelvin sign (k) and long s (s).
bool EqualFold(std::string_view a, std::string_view b) {
  auto next = [](std::string_view s, std::size_t& i) -> char32_t {
    const auto c = static_cast<unsigned char>(s[i]);
    if (s.substr(i, 3) == "\xE2\x84\xAA") {  // U+212A KELVIN SIGN
      i += 3;
      return U'k';
    }
    if (s.substr(i, 2) == "\xC5\xBF") {  // U+017F LATIN SMALL LETTER LONG S
      i += 2;
      return U's';
    }
    ++i;
    return (c >= 'A' && c <= 'Z') ? static_cast<char32_t>(c - 'A' + 'a') : c;
  };
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (next(a, i) != next(b, j)) return false;
  }
  return i == a.size() && j == b.size();
}

// The node for a member's key: the exact key, else one equal ignoring case.
const toml::node* FindKey(const toml::table& table, std::string_view key) {
  if (const toml::node* exact = table.get(key)) return exact;
  for (const auto& [k, v] : table) {
    if (EqualFold(k.str(), key)) return &v;
  }
  return nullptr;
}

// Each Fill* returns false at the first value of the wrong type.
bool FillText(const toml::table& table, std::string_view key, std::string& member) {
  const toml::node* node = FindKey(table, key);
  if (node == nullptr) return true;
  const auto* text = node->as_string();
  if (text == nullptr) return false;
  member = text->get();
  return true;
}

const toml::table* SubTable(const toml::table& table, std::string_view key, bool& ok) {
  const toml::node* node = FindKey(table, key);
  if (node == nullptr) return nullptr;
  const auto* sub = node->as_table();
  if (sub == nullptr) ok = false;
  return sub;
}

bool FillOAuth(const toml::table& t, OAuthConfig& o) {
  return FillText(t, "access_token", o.access_token) && FillText(t, "refresh_token", o.refresh_token) &&
         FillText(t, "expires_at", o.expires_at) && FillText(t, "client_id", o.client_id) &&
         FillText(t, "client_secret", o.client_secret);
}

bool FillAuth(const toml::table& t, AuthConfig& a) {
  if (!FillText(t, "mode", a.mode) || !FillText(t, "api_key", a.api_key)) return false;
  bool ok = true;
  const toml::table* oauth = SubTable(t, "oauth", ok);
  if (!ok) return false;
  return oauth == nullptr || FillOAuth(*oauth, a.oauth);
}

bool FillSettings(const toml::table& t, SettingsConfig& s) {
  return FillText(t, "base_url", s.base_url) && FillText(t, "default_output", s.default_output) &&
         FillText(t, "merchant_id", s.merchant_id);
}

bool FillConfig(const toml::table& root, Config& c) {
  bool ok = true;
  const toml::table* auth = SubTable(root, "auth", ok);
  if (!ok) return false;
  if (auth != nullptr && !FillAuth(*auth, c.auth)) return false;
  const toml::table* settings = SubTable(root, "settings", ok);
  if (!ok) return false;
  return settings == nullptr || FillSettings(*settings, c.settings);
}

}  // namespace

bool Decode(std::string_view text, Config& into) {
  if (NestsTooDeep(text)) return false;
  toml::table root;
  try {
    root = toml::parse(text);
  } catch (const std::exception&) {
    // toml::parse_error for bad syntax or encoding, bad_alloc for a file
    // that does not fit: either way the defaults stand.
    return false;
  }
  return FillConfig(root, into);
}

}  // namespace config
