// The edge between the command line and the request handlers: a command's
// flags read once into the typed options and values the handlers take.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "cli/command.hpp"
#include "handlers/options.hpp"
#include "handlers/session.hpp"
#include "vandra/vandra.hpp"

namespace cmd {

// The options of the running command: the root's global flags and the
// command's own --jq, --dry-run, --paginate, --max-items, --include,
// --header and --data where it has them. `operation`, when given, is the
// operation the command sends: a parameter of its own named "jq" takes
// that flag, and there is no filter then.
handlers::RequestOptions ReadRequestOptions(const cli::Command& cmd, const vandra::HandlerData* operation = nullptr);

// The text value of the flag named `name` on the running command as a
// parameter of type `type` ("string", "integer", "number", "boolean"), or
// empty text when the parameter is to be left out: a missing flag, a flag of
// another kind, an empty text, a zero number or a false boolean.
std::string getFlagValue(const cli::Command& cmd, std::string_view name, std::string_view type);

// The values a query parameter sends, each percent-encoded: none when
// getFlagValue leaves it out, else one; for an "array" parameter, one per
// value given when it explodes, else one with the values joined by its
// separator (none when no value is given).
std::vector<std::string> QueryValues(const cli::Command& cmd, const vandra::ParamMeta& param);

// The values the running command's flags give the operation's query and
// header parameters and its body.
handlers::OperationInput ReadOperationInput(const cli::Command& cmd, const vandra::HandlerData& data);

// The handler of every operation command: reads its options and values,
// then runs handlers::GenericHandler in `session`.
vandra::Handler OperationHandler(handlers::Session& session);

}  // namespace cmd
