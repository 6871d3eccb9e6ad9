// Writing the record in the configuration file's fixed layout. Our own
// writer, because the layout (indentation, key order, escapes) is part of
// what users and tools see.
#include <cstddef>
#include <string>
#include <string_view>

#include "base/text.hpp"
#include "config/codec.hpp"

namespace config {
namespace {

// Appends `value` as a TOML basic string; false when it is not UTF-8.
bool AppendBasicString(std::string& out, std::string_view value) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t i = 0;
  while (i < value.size()) {
    const auto c = static_cast<unsigned char>(value[i]);
    if (c >= 0x80) {
      const std::size_t len = base::Utf8SequenceLength(value.substr(i));
      if (len == 0) return false;
      out.append(value.substr(i, len));
      i += len;
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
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
    std::string_view text;     // header or key, with its indentation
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
