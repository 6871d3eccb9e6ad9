// The request a command would send, printed instead of sent.
#pragma once

#include "base/result.hpp"
#include "handlers/exchange.hpp"
#include "handlers/options.hpp"
#include "handlers/session.hpp"

namespace handlers {

// Writes on standard output the request the exchange would send for
// `request`: the method and full URL (a password in it masked), the header
// lines (secrets masked, the User-Agent included), and, after an empty
// line, the body (indented when it is JSON). Runs the same checks first and
// fails as sending would; opens no connection, and an expiring login is not
// renewed.
base::Status PrintDryRun(Session& session, const RequestOptions& options, const APIRequest& request);

}  // namespace handlers
