// The --jq flag: a jq filter compiled before the request is sent and
// applied to a successful answer.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "base/streams.hpp"
#include "cli/command.hpp"
#include "jq/filter.hpp"
#include "json/value.hpp"
#include "output/format.hpp"
#include "vandra/vandra.hpp"

namespace handlers {

// The name of the flag that carries the filter.
inline constexpr std::string_view kJqFlag = "jq";

// Compiles the filter the running command's --jq flag holds; nullopt when
// it holds none, or when `operation` has a parameter of that name (whose
// flag then took the name). A filter that does not compile fails with
// jq's messages.
base::Result<std::optional<jq::Filter>> CompileFilter(const cli::Command& cmd,
                                                      const vandra::HandlerData* operation = nullptr);

// Runs `filter` over `value` and prints its results: one per line, strings
// as their text, other values as indented JSON (compact in agent mode).
// With an explicit format (--json, --table, --output) the filter must give
// exactly one value, which that format's printer prints.
base::Status PrintFiltered(jq::Filter& filter, const json::Value& value, const output::GlobalOptions& options,
                           base::IOStreams& io, const output::DefaultOutputFn& default_output);

// The same over JSON text (a successful answer's body), which the filter
// reads itself and releases once read; text that is not JSON fails.
base::Status PrintFiltered(jq::Filter& filter, std::string& text, const output::GlobalOptions& options,
                           base::IOStreams& io, const output::DefaultOutputFn& default_output);

}  // namespace handlers
