// The configuration store: one TOML file under the home directory holding
// the credential in use and a few settings.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "base/text.hpp"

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

// The modes `mode` names. The file keeps the text as it was written; a
// text other than "api_key" and "oauth" is kOther (empty: kNone).
enum class AuthMode { kNone, kAPIKey, kOAuth, kOther };

// The mode `auth` names, and the text that names a mode in the file.
AuthMode ModeOf(const AuthConfig& auth);
std::string ModeName(AuthMode mode);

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

// A configuration as read from the file, with what was wrong with the file.
struct Loaded {
  Config config;
  // One line (no "Warning:" prefix, no line feed, no control characters)
  // naming the file, what was wrong with it and what stands in its place;
  // empty when the file was missing or taken whole.
  std::string warning;
  // Set when a regular file is there that could not be read or parsed:
  // "config file <path> could not be read (line N: reason)". Saving over it
  // would lose what it holds, so saves refuse while this is set.
  std::string unreadable;
};

// Reads ConfigPath() afresh. Never fails: a missing file gives Defaults(),
// as does one that cannot be read, is not valid TOML or is too large to be
// a configuration (these also set `warning` and `unreadable`). A value of
// the wrong type is skipped with a warning and leaves only its own member
// at the default; so does a stored base URL that CheckBaseURL refuses.
Loaded LoadChecked();

// LoadChecked().config.
Config Load();

// Writes the whole record to ConfigPath() in the fixed layout, holding the
// configuration lock (see Update). The content goes to a temporary file in
// the same directory that is then renamed over the old file, so a failed
// save leaves the previous file whole; temporary files that earlier saves
// left behind are removed. A new directory gets mode 0700 and a new file
// 0600 (less the umask); an existing file keeps its mode, except that a
// record holding a credential never stays readable or writable by group or
// others: those bits are dropped, and `notice` (when given) receives one
// line saying so. A symbolic link keeps pointing at the file it names,
// which is updated. Refuses, changing nothing, while the file on disk is
// unreadable (see Loaded): "<unreadable>; fix or remove it". Other errors
// read "<op> <path>: <reason>", op being mkdir, open or write.
base::Status Save(const Config& config, std::string* notice = nullptr);

// Load, change and save as one step that no other tessaro process can
// interleave with: takes an exclusive lock on the configuration directory,
// reads the file, calls `change` on the record and saves it as Save does.
// Errors of `change` are returned unchanged and save nothing; so is the
// refusal to replace an unreadable file. Failures to write read "failed to
// save config: <op> <path>: <reason>". `change` may be called twice: once
// on a record that is thrown away, to find a refusal before the directory
// is first created; it must do nothing but change the record.
base::Status Update(const std::function<base::Status(Config&)>& change, std::string* notice = nullptr);

// Whether the record holds an API key, a token or a client secret.
bool HoldsCredential(const Config& config);

// Accepts an http or https URL (scheme in any letter case) with a host and
// neither query nor fragment; a trailing slash is fine. Errors say what is
// wrong, without repeating the URL.
base::Status CheckBaseURL(std::string_view url);

// Whether requests to `url`, a URL CheckBaseURL accepts, would cross the
// network in clear text: plain http to a host other than this machine's
// loopback interface (base::IsLoopbackHost).
bool IsCleartextOffLoopback(std::string_view url);

// `url` with the password of its user information replaced by "xxxxx",
// the form request errors use (see base::RedactURL).
using base::RedactURL;

// The API key to send: `env_key` (TESSARO_API_KEY's value) when not
// empty, else the stored key while the stored mode is exactly "api_key",
// else empty.
std::string ResolveAPIKey(const Config& config, std::string_view env_key);

// A secret for display. Longer than 12 bytes: its first 8 bytes, "..." and
// its last 4 bytes. Shorter: "..." and at most its last 4 characters, so
// that at least 4 stay hidden (nothing shown for 4 or fewer); empty stays
// empty.
std::string MaskKey(std::string_view key);

}  // namespace config
