// Reading the configuration file's TOML with toml++. This is the only file
// that sees the library.
#include <toml++/toml.h>

#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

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

// Refuses, before toml++ sees them, two kinds of text it does not handle
// safely: a line with too many dots (above), and a non-ASCII character
// outside strings and comments, where TOML allows none and where toml++'s
// whitespace test reaches undefined behaviour for some code points (U+3001,
// say). Returns the first such place, or nothing.
std::optional<SyntaxError> PreScan(std::string_view text) {
  std::size_t dots = 0;
  std::size_t line = 1;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"' || c == '\'') {
      const std::size_t end = SkipString(text, i);
      for (std::size_t k = i; k < end; ++k) line += text[k] == '\n' ? 1u : 0u;
      i = end;
    } else if (c == '#') {
      while (i < text.size() && text[i] != '\n') ++i;
    } else {
      if (c == '\n') {
        dots = 0;
        ++line;
      }
      if (c == '.' && ++dots > kMaxDotsPerLine) return SyntaxError{line, "too many dotted key parts"};
      if (static_cast<unsigned char>(c) >= 0x80) {
        return SyntaxError{line, "unexpected non-ASCII character outside a string or comment"};
      }
      ++i;
    }
  }
  return std::nullopt;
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

// Walks the record's members. A value of the wrong type is noted and
// skipped; the member keeps what it held, and the walk goes on.
class Filler {
 public:
  explicit Filler(DecodeReport& report) : report_(report) {}

  void Text(const toml::table& table, std::string_view path, std::string_view key, std::string& member) {
    const toml::node* node = FindKey(table, key);
    if (node == nullptr) return;
    if (const auto* text = node->as_string()) {
      member = text->get();
    } else {
      Wrong(*node, path, key, "a string");
    }
  }

  // The table under `key`, or nullptr when absent or of another type.
  const toml::table* Table(const toml::table& table, std::string_view path, std::string_view key) {
    const toml::node* node = FindKey(table, key);
    if (node == nullptr) return nullptr;
    const auto* sub = node->as_table();
    if (sub == nullptr) Wrong(*node, path, key, "a table");
    return sub;
  }

 private:
  void Wrong(const toml::node& node, std::string_view path, std::string_view key, std::string_view want) {
    std::string name(path);
    if (!name.empty()) name += '.';
    name.append(key);
    report_.wrong_types.push_back(
        WrongType{std::move(name), static_cast<std::size_t>(node.source().begin.line), std::string(want)});
  }

  DecodeReport& report_;
};

void FillConfig(const toml::table& root, Config& c, DecodeReport& report) {
  Filler fill(report);
  if (const toml::table* auth = fill.Table(root, "", "auth")) {
    fill.Text(*auth, "auth", "mode", c.auth.mode);
    fill.Text(*auth, "auth", "api_key", c.auth.api_key);
    if (const toml::table* oauth = fill.Table(*auth, "auth", "oauth")) {
      OAuthConfig& o = c.auth.oauth;
      fill.Text(*oauth, "auth.oauth", "access_token", o.access_token);
      fill.Text(*oauth, "auth.oauth", "refresh_token", o.refresh_token);
      fill.Text(*oauth, "auth.oauth", "expires_at", o.expires_at);
      fill.Text(*oauth, "auth.oauth", "client_id", o.client_id);
      fill.Text(*oauth, "auth.oauth", "client_secret", o.client_secret);
    }
  }
  if (const toml::table* settings = fill.Table(root, "", "settings")) {
    SettingsConfig& s = c.settings;
    fill.Text(*settings, "settings", "base_url", s.base_url);
    fill.Text(*settings, "settings", "default_output", s.default_output);
    fill.Text(*settings, "settings", "merchant_id", s.merchant_id);
  }
}

}  // namespace

DecodeReport DecodeText(std::string_view text, Config& into) {
  DecodeReport report;
  if (std::optional<SyntaxError> refused = PreScan(text)) {
    report.syntax_error = std::move(refused);
    return report;
  }
  toml::table root;
  try {
    root = toml::parse(text);
  } catch (const toml::parse_error& e) {
    report.syntax_error = SyntaxError{static_cast<std::size_t>(e.source().begin.line), std::string(e.description())};
    return report;
  } catch (const std::exception&) {
    // bad_alloc for a file that does not fit in memory.
    report.syntax_error = SyntaxError{0, "out of memory"};
    return report;
  }
  FillConfig(root, into, report);
  return report;
}

bool Decode(std::string_view text, Config& into) { return DecodeText(text, into).whole(); }

}  // namespace config
