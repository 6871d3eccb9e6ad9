// The request a command would send, printed instead of sent.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"
#include "cli/command.hpp"
#include "config/config.hpp"
#include "http/headers.hpp"

namespace handlers {

// Whether the running command has a --dry-run flag that is set.
bool DryRunRequested(const cli::Command& cmd);

// Writes on the command's standard output the request SendAPIRequest
// would send with these arguments: the method and full URL (a password in
// it masked), the header lines (secrets masked, the User-Agent included),
// and, after an empty line, the body (indented when it is JSON). Runs the
// same checks first and fails as SendAPIRequest would; opens no
// connection, and an expiring login is not renewed.
base::Status PrintDryRun(const cli::Command& cmd, const config::Config& cfg, const std::string& method,
                         const std::string& path, const std::string& body,
                         std::vector<http::Header> header_params = {});

}  // namespace handlers
