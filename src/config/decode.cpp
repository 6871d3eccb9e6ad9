// Reading the configuration file's TOML with toml++. This is the only file
// that sees the library.
#include <toml++/toml.h>

#include <algorithm>
#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/text.hpp"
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

// The first line with too many dots outside strings and comments, or
// nothing.
std::optional<SyntaxError> PreScan(std::string_view text) {
  std::size_t dots = 0;
  std::size_t line = 1;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"' || c == '\'') {
      // An escape at the very end can carry SkipString past the text.
      const std::size_t end = std::min(SkipString(text, i), text.size());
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
      ++i;
    }
  }
  return std::nullopt;
}

// toml++ tests characters for whitespace with a table that reaches
// __builtin_unreachable() for these code points (Latin-1 letters such as
// U+00E9 among them) wherever it looks for whitespace: between tokens, while
// reporting a bad token, after a line-ending backslash in a multi-line
// string. Each one is handed to it as a stand-in from the private use area,
// which it tests safely, and put back in every string read. A text that
// holds one of the stand-ins itself is refused.
struct CodeRange {
  char32_t first, last;
};
constexpr CodeRange kUnsafe[] = {{0xA1, 0x499}, {0x2C5E, 0x2FFF}, {0x3001, 0x3057}, {0xFB26, 0xFEFE}};
constexpr char32_t kStandInBase = 0xE000;

constexpr std::size_t UnsafeCount() {
  std::size_t n = 0;
  for (const CodeRange& r : kUnsafe) n += r.last - r.first + 1;
  return n;
}

// The code point of the well-formed sequence at text[i] of `len` bytes.
char32_t CodePoint(std::string_view text, std::size_t i, std::size_t len) {
  const auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(text[i + k])); };
  if (len == 1) return b(0);
  if (len == 2) return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
  if (len == 3) return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
  return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
}

void AppendUtf8(std::string& out, char32_t c) {
  const auto byte = [](char32_t v) { return static_cast<char>(static_cast<unsigned char>(v)); };
  if (c < 0x80) {
    out += byte(c);
  } else if (c < 0x800) {
    out += byte(0xC0 | (c >> 6));
    out += byte(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += byte(0xE0 | (c >> 12));
    out += byte(0x80 | ((c >> 6) & 0x3F));
    out += byte(0x80 | (c & 0x3F));
  } else {
    out += byte(0xF0 | (c >> 18));
    out += byte(0x80 | ((c >> 12) & 0x3F));
    out += byte(0x80 | ((c >> 6) & 0x3F));
    out += byte(0x80 | (c & 0x3F));
  }
}

// Rewrites every code point of `text` through `map`, which returns it
// unchanged or its replacement; bytes that are not UTF-8 are copied.
template <typename Map>
std::string MapCodePoints(std::string_view text, Map map) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto first = static_cast<unsigned char>(text[i]);
    const std::size_t len = first < 0x80 ? 1 : base::Utf8SequenceLength(text.substr(i));
    if (len <= 1) {
      out += text[i++];
      continue;
    }
    AppendUtf8(out, map(CodePoint(text, i, len)));
    i += len;
  }
  return out;
}

bool IsStandIn(char32_t c) { return c >= kStandInBase && c < kStandInBase + UnsafeCount(); }

char32_t ToStandIn(char32_t c) {
  char32_t offset = 0;
  for (const CodeRange& r : kUnsafe) {
    if (c >= r.first && c <= r.last) return kStandInBase + offset + (c - r.first);
    offset += r.last - r.first + 1;
  }
  return c;
}

char32_t FromStandIn(char32_t c) {
  if (!IsStandIn(c)) return c;
  char32_t offset = c - kStandInBase;
  for (const CodeRange& r : kUnsafe) {
    if (offset <= r.last - r.first) return r.first + offset;
    offset -= r.last - r.first + 1;
  }
  return c;
}

std::string Unshield(std::string_view text) { return MapCodePoints(text, FromStandIn); }

// The text with stand-ins in place, or the line of a stand-in already there.
base::Result<std::string> Shield(std::string_view text, std::size_t& line_of_stand_in) {
  bool clash = false;
  std::string shielded = MapCodePoints(text, [&clash](char32_t c) {
    clash = clash || IsStandIn(c);
    return ToStandIn(c);
  });
  if (!clash) return shielded;
  line_of_stand_in = 1;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t len = base::Utf8SequenceLength(text.substr(i));
    if (len > 1 && IsStandIn(CodePoint(text, i, len))) return base::Fail("stand-in");
    if (text[i] == '\n') ++line_of_stand_in;
    i += len > 0 ? len : 1;
  }
  return base::Fail("stand-in");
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
    if (EqualFold(Unshield(k.str()), key)) return &v;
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
      member = Unshield(text->get());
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
  std::size_t stand_in_line = 0;
  const base::Result<std::string> shielded = Shield(text, stand_in_line);
  if (!shielded) {
    report.syntax_error = SyntaxError{stand_in_line, "unsupported private-use character"};
    return report;
  }
  toml::table root;
  try {
    root = toml::parse(*shielded);
  } catch (const toml::parse_error& e) {
    report.syntax_error = SyntaxError{static_cast<std::size_t>(e.source().begin.line), Unshield(e.description())};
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
