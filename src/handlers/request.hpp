// What every request command shares: the global options as the root holds
// them, and one API request sent with the configured base URL and credential.
#pragma once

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

// The credential of a request: a non-empty --api-key on the command line,
// else the key ResolveAPIKey finds, else the stored access token as a bearer
// token, else none.
http::Credential CredentialFor(const cli::Command& cmd, const config::Config& cfg);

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
