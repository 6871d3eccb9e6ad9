// Request bodies as the body flags take them: the text itself, "@PATH" for
// a file's contents or "@-" for standard input, and the JSON check the
// operation commands make before anything is sent.
#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"
#include "base/streams.hpp"
#include "cli/command.hpp"

namespace handlers {

// The body a flag value stands for: the contents of the file PATH for
// "@PATH", all of `in` for "@-", the value itself otherwise. Fails with
// "cannot read body from \"PATH\": <reason>" when the file cannot be read.
base::Result<std::string> ReadBodyValue(std::string_view value, base::Reader& in);

// Refuses a body that is not one JSON value: "invalid JSON in --<flag>:
// <parser's reason> at byte N". An empty body is no body and passes.
base::Status CheckJSONBody(std::string_view body, std::string_view flag);

// The body of an operation command: the value of its body flag `flag` read
// with ReadBodyValue from the command's standard input, then checked with
// CheckJSONBody.
base::Result<std::string> ReadOperationBody(const cli::Command& cmd, std::string_view flag);

}  // namespace handlers
