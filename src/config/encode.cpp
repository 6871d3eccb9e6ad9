// Writing the record in the configuration file's fixed layout. Our own
// writer, because the layout (indentation, key order, escapes) is part of
// what users and tools see.
#include <cstddef>
#include <string>
#include <string_view>

#include "config/codec.hpp"

namespace config {
namespace {

// Length of the well-formed UTF-8 sequence at text[i], or 0 when the bytes
// there are not one (overlong forms, surrogates and values past U+10FFFF
// included).
std::size_t Utf8Length(std::string_view text, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) return 1;
  std::size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (i + len > text.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return 0;
  }
  return len;
}

// Appends `value` as a TOML basic string; false when it is not UTF-8.
bool AppendBasicString(std::string& out, std::string_view value) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t i = 0;
  while (i < value.size()) {
    const auto c = static_cast<unsigned char>(value[i]);
    if (c >= 0x80) {
      const std::size_t len = Utf8Length(value, i);
      if (len == 0) return false;
      out.append(value.substr(i, len));
      i += len;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  out += '"';
  return true;
}

}  // namespace

base::Result<std::string> Encode(const Config& c) {
  struct Line {
    std::string_view text;  // header or key, with its indentation
    const std::string* value;  // nullptr for a header
  };
  const Line lines[] = {
      {"[auth]", nullptr},
      {"  mode", &c.auth.mode},
      {"  api_key", &c.auth.api_key},
      {"  [auth.oauth]", nullptr},
      {"    access_token", &c.auth.oauth.access_token},
      {"    refresh_token", &c.auth.oauth.refresh_token},
      {"    expires_at", &c.auth.oauth.expires_at},
      {"    client_id", &c.auth.oauth.client_id},
      {"    client_secret", &c.auth.oauth.client_secret},
      {"", nullptr},
      {"[settings]", nullptr},
      {"  base_url", &c.settings.base_url},
      {"  default_output", &c.settings.default_output},
      {"  merchant_id", &c.settings.merchant_id},
  };
  std::string out;
  for (const Line& line : lines) {
    out.append(line.text);
    if (line.value != nullptr) {
      out += " = ";
      if (!AppendBasicString(out, *line.value)) {
        const std::string_view key = line.text.substr(line.text.find_first_not_of(' '));
        return base::Fail("invalid UTF-8 in the value of " + std::string(key));
      }
    }
    out += '\n';
  }
  return out;
}

}  // namespace config
