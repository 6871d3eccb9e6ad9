// The handler every generated operation command runs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/number.hpp"
#include "base/result.hpp"
#include "cli/command.hpp"
#include "openapi/document.hpp"
#include "vandra/vandra.hpp"

namespace handlers {

// Binds every operation of the document that has a non-empty operationId to
// GenericHandler; operations without one get no entry.
vandra::HandlerMap BuildHandlerMap(const openapi::Document& doc);

// Turns the operation's request template and the command's flags into one
// request and prints the answer: agent mode copies the body; otherwise a
// JSON body goes to output::Print, other bodies are written as they are,
// and a status of 400 or more is reported on standard error. Returns the
// request's error, Print's error, or "HTTP %d" for a status of 400 or more.
base::Status GenericHandler(cli::Command& cmd, const cli::Args& args, vandra::HandlerData data);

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

// Agent mode's report of an answer of status 400 or more: one line of JSON
// on `err` (output::AgentErrorFromAnswer of the body received), then a
// silent error, so that nothing else is written and the exit status is 1.
base::Status ReportAgentFailure(int status, std::string_view body, base::Writer& err);

// A number as query and header values carry it (see base::FormatNumber).
using base::FormatNumber;

}  // namespace handlers
