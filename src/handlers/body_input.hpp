// Request bodies as the body flags take them: the text itself, "@PATH" for
// a file's contents or "@-" for standard input, and the JSON check the
// operation commands make before anything is sent.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "base/streams.hpp"
#include "handlers/session.hpp"

namespace handlers {

// The most bytes a body read from a file or standard input may have: the
// answer size limit, TESSARO_MAX_ANSWER_MB. Errors are those of
// http::LimitsFromEnvironment.
base::Result<std::size_t> MaxBodyBytes(const Session& session);

// The body a flag value stands for: the contents of the file PATH for
// "@PATH", all of `in` (read in large blocks) for "@-", the value itself
// otherwise. Fails with "cannot read body from \"PATH\": <reason>" (or
// "from standard input") when the source cannot be read, and with
// "cannot read body from ...: it exceeds N MiB (TESSARO_MAX_ANSWER_MB)"
// once it holds more than `max_bytes`, reading no further.
base::Result<std::string> ReadBodyValue(std::string_view value, base::Reader& in, std::size_t max_bytes);

// Refuses a body that is not one JSON value: "invalid JSON in --<flag>:
// <parser's reason> at byte N". An empty body is no body and passes.
base::Status CheckJSONBody(std::string_view body, std::string_view flag);

// The body of an operation command: `source`, the value of its body flag
// `flag`, read as ReadBodyValue does, at most MaxBodyBytes, from the
// session's standard input, then checked with CheckJSONBody. A file or standard input is read
// no further than a first byte that no JSON value can begin with (after
// white space): that fails at once with CheckJSONBody's message, followed
// by "; nothing after it was read".
base::Result<std::string> ReadOperationBody(const Session& session, std::string_view source, std::string_view flag);

}  // namespace handlers
