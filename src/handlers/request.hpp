// What every request command shares: the global options as the root holds
// them, and one API request sent with the configured base URL and credential.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "cli/command.hpp"
#include "config/config.hpp"
#include "http/headers.hpp"
#include "http/request.hpp"
#include "output/format.hpp"

namespace handlers {

// The root command's persistent output flags as the running command sees
// them. `output_given` is true when --output/-o was on the command line.
output::GlobalOptions ReadGlobalOptions(const cli::Command& cmd);

// An OAuth login is renewed when its access token expires within this
// many seconds.
inline constexpr std::time_t kRefreshMargin = 60;

// Whether the stored OAuth login must be renewed before a request at time
// `now`: mode "oauth" with a refresh token, and an access token that is
// missing, expires within kRefreshMargin or has an unreadable expiry.
bool NeedsRefresh(const config::Config& cfg, std::time_t now);

// The credential of a request: a non-empty --api-key on the command line,
// else the key ResolveAPIKey finds, else the stored access token as a bearer
// token, else none. The stored token is taken as it is.
http::Credential CredentialFor(const cli::Command& cmd, const config::Config& cfg);

// The same credential, with an access token that NeedsRefresh first renewed
// at the token endpoint through `transport` and the new tokens saved; when
// that fails: "your login has expired: run 'tessaro auth login'".
base::Result<http::Credential> CredentialFor(const cli::Command& cmd, const config::Config& cfg,
                                             http::Transport& transport);

// Sends `method` to the configured base URL followed directly by `path`
// (which may carry a query string), with `body` when it is not empty and
// the header parameters after the fixed headers. A successful answer's body
// goes to `body_sink` when one is given. Loads libcurl on first use.
// Errors are those of http::Do.
base::Result<http::Response> SendAPIRequest(const cli::Command& cmd, const config::Config& cfg,
                                            const std::string& method, const std::string& path,
                                            const std::string& body,
                                            std::vector<http::Header> header_params = {},
                                            http::BodySink* body_sink = nullptr);

}  // namespace handlers
