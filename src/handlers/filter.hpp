// The --jq flag: a jq filter compiled before the request is sent and
// applied to a successful answer.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "base/streams.hpp"
#include "handlers/filter_sink.hpp"
#include "jq/filter.hpp"
#include "json/value.hpp"
#include "output/format.hpp"

namespace handlers {

// The name of the flag that carries the filter.
inline constexpr std::string_view kJqFlag = "jq";

// Compiles `program`, the --jq flag's value; nullopt when it is empty. A
// program that does not compile fails with jq's messages.
base::Result<std::optional<jq::Filter>> CompileFilter(std::string_view program);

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

// The same over a value a jq::TextReader read (see FilterSink).
base::Status PrintFiltered(jq::Filter& filter, const jq::Input& input, const output::GlobalOptions& options,
                           base::IOStreams& io, const output::DefaultOutputFn& default_output);

// Once a successful answer has arrived in `sink`: runs `filter` over what
// jq read and prints the results as PrintFiltered does, or fails as reading
// the whole body would. The command ends with the printing, so the answer's
// values are left to the end of the process (jq::Input::Discard).
base::Status PrintFilteredAnswer(jq::Filter& filter, FilterSink& sink, const output::GlobalOptions& options,
                                 base::IOStreams& io, const output::DefaultOutputFn& default_output);

}  // namespace handlers
