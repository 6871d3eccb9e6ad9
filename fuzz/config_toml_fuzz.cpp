// libFuzzer target: the configuration reader. Any text either fails as a
// whole (the record stays as it was) or fills the record, which then
// survives a round trip through the file's layout unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config/codec.hpp"
#include "config/config.hpp"

namespace {

// Every member, in one comparable text.
std::string Flatten(const config::Config& c) {
  const config::OAuthConfig& o = c.auth.oauth;
  const std::string parts[] = {
      c.auth.mode, c.auth.api_key,  o.access_token,      o.refresh_token,           o.expires_at,
      o.client_id, o.client_secret, c.settings.base_url, c.settings.default_output, c.settings.merchant_id};
  std::string flat;
  for (const std::string& p : parts) flat += std::to_string(p.size()) + ":" + p + ";";
  return flat;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string defaults = Flatten(config::Defaults());
  config::Config c = config::Defaults();
  const config::DecodeReport report = config::DecodeText(text, c);
  if (report.syntax_error) {
    if (Flatten(c) != defaults) std::abort();  // a syntax error keeps every default
    if (report.syntax_error->line > size + 1) std::abort();
    return 0;
  }
  for (const config::WrongType& w : report.wrong_types) {
    if (w.key.empty() || w.line == 0 || w.line > size + 1) std::abort();
  }
  // toml++ hands out valid UTF-8 only, so whatever it read can be written.
  const auto written = config::Encode(c);
  if (!written) std::abort();
  config::Config again = config::Defaults();
  const config::DecodeReport second = config::DecodeText(*written, again);
  if (!second.whole() || Flatten(again) != Flatten(c)) std::abort();

  // The display helpers take any stored text.
  (void)config::CheckBaseURL(c.settings.base_url);
  (void)config::RedactURL(c.settings.base_url);
  const std::string masked = config::MaskKey(c.auth.api_key);
  const std::string& key = c.auth.api_key;
  if (!key.empty() && key.size() <= 12 && (masked == "..." + key || masked.size() > 3 + 4 * 4)) std::abort();
  return 0;
}
