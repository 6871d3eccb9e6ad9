// The configuration store: one TOML file under the home directory holding
// the credential in use and a few settings.
#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace config {

// OAuth token data, the table [auth.oauth].
struct OAuthConfig {
  std::string access_token, refresh_token, expires_at, client_id, client_secret;
};

// The credential table [auth]. `mode` is "api_key", "oauth" or empty.
struct AuthConfig {
  std::string mode, api_key;
  OAuthConfig oauth;
};

// The settings table [settings].
struct SettingsConfig {
  std::string base_url, default_output, merchant_id;
};

// The whole stored record; every leaf is text.
struct Config {
  AuthConfig auth;
  SettingsConfig settings;
};

// The API base URLs; requests append their path to these directly.
inline constexpr std::string_view kProductionEndpoint = "https://api.tessaro.io";
inline constexpr std::string_view kStagingEndpoint = "https://api.staging.tessaro.io";

// The record a missing or unreadable file stands for: production endpoint,
// default output "table", everything else empty.
Config Defaults();

// $HOME/.tessaro, cleaned; ".tessaro" (below the working directory) when HOME
// is unset or empty. Reads HOME on every call, touches no file.
std::string ConfigDir();

// ConfigDir()/config.toml.
std::string ConfigPath();

// Reads ConfigPath() afresh. Never fails: an unreadable file, a file that
// is not valid TOML or one too large to be a configuration gives Defaults();
// a value of the wrong type stops decoding at that value.
Config Load();

// Writes the whole record to ConfigPath() in the fixed layout. The content
// goes to a temporary file in the same directory that is then renamed over
// the old file, so a failed save leaves the previous file whole. A new
// directory gets mode 0700 and a new file 0600 (less the umask); an existing
// file keeps its mode, and a symbolic link keeps pointing at the file it
// names, which is updated. Errors read "<op> <path>: <reason>", op being
// mkdir, open or write.
base::Status Save(const Config& config);

// The API key to send: TESSARO_API_KEY when set and not empty, else the
// stored key while the stored mode is exactly "api_key", else empty.
std::string ResolveAPIKey(const Config& config);

// A key for display: longer than 12 bytes shows its first 8 bytes, "..." and
// its last 4 bytes; a shorter one is shown whole.
std::string MaskKey(std::string_view key);

}  // namespace config
