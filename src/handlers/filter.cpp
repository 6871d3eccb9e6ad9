#include "handlers/filter.hpp"

#include <functional>
#include <utility>

#include "base/text.hpp"
#include "json/decode.hpp"
#include "output/printers.hpp"

namespace handlers {

base::Result<std::optional<jq::Filter>> CompileFilter(std::string_view program) {
  if (program.empty()) return std::optional<jq::Filter>();
  auto filter = jq::Filter::Compile(std::string(program));
  if (!filter) return base::Fail(filter.error());
  return std::optional<jq::Filter>(std::move(*filter));
}

namespace {

// Where the program's own messages go (debug, halt_error): standard error,
// after what standard output holds so far, as jq writes them. They may
// carry the server's text: on a terminal its control characters are shown.
jq::Filter::MessageFn MessageWriter(base::IOStreams& io) {
  return [&io](std::string_view text) {
    io.out.Flush();
    if (io.stderr_is_tty && base::HasControls(text)) {
      io.err.Write(base::ShowControls(text));
    } else {
      io.err.Write(text);
    }
  };
}

// Runs the filter (over a value or a text, as `run` does) and prints its
// results as PrintFiltered describes.
base::Status PrintResults(const std::function<base::Status(const jq::Filter::ResultFn&)>& run,
                          const output::GlobalOptions& options, base::IOStreams& io,
                          const output::DefaultOutputFn& default_output) {
  const bool explicit_format = !options.agent && (options.json || options.table || options.output_given);
  if (explicit_format) {
    // The printers take one value: a second result is refused before
    // anything is printed.
    std::optional<json::Value> only;
    auto status = run([&](const jq::Output& result) -> base::Status {
      if (only) {
        return base::Fail(
            "the jq filter gave more than one value; with --json, --table or --output it must give exactly one "
            "(collect its results with [...])");
      }
      auto converted = result.ToValue();
      if (!converted) return base::Fail(converted.error());
      only = std::move(*converted);
      return base::Ok();
    });
    if (!status) return status;
    if (!only) return base::Fail("the jq filter gave no value; with --json, --table or --output it must give one");
    return output::Print(*only, options, io, default_output);
  }
  const bool terminal = io.stdout_is_tty && !options.agent;
  std::string line;
  return run([&](const jq::Output& result) -> base::Status {
    if (result.is_string()) {
      line.assign(result.string());
      // The server's text: on a terminal its control characters are shown.
      if (terminal && base::HasControls(line, base::Tabs::kKeep)) line = base::ShowControls(line);
    } else {
      // jq's own JSON text, which keeps the members' received order.
      line = result.Text(!options.agent);
    }
    line.push_back('\n');
    if (terminal && !result.is_string()) {
      // jq leaves the C1 control characters unescaped.
      output::C1EscapingWriter escaping(io.out);
      escaping.Write(line);
    } else {
      io.out.Write(line);
    }
    return base::Ok();
  });
}

}  // namespace

base::Status PrintFiltered(jq::Filter& filter, const json::Value& value, const output::GlobalOptions& options,
                           base::IOStreams& io, const output::DefaultOutputFn& default_output) {
  const jq::Filter::MessageFn messages = MessageWriter(io);
  return PrintResults([&](const jq::Filter::ResultFn& each) { return filter.Run(value, each, messages); }, options, io,
                      default_output);
}

base::Status PrintFiltered(jq::Filter& filter, std::string& text, const output::GlobalOptions& options,
                           base::IOStreams& io, const output::DefaultOutputFn& default_output) {
  const jq::Filter::MessageFn messages = MessageWriter(io);
  return PrintResults([&](const jq::Filter::ResultFn& each) { return filter.RunText(text, each, messages); }, options,
                      io, default_output);
}

base::Status PrintFiltered(jq::Filter& filter, const jq::Input& input, const output::GlobalOptions& options,
                           base::IOStreams& io, const output::DefaultOutputFn& default_output) {
  const jq::Filter::MessageFn messages = MessageWriter(io);
  return PrintResults([&](const jq::Filter::ResultFn& each) { return filter.Run(input, each, messages); }, options,
                      io, default_output);
}

base::Status PrintFilteredAnswer(jq::Filter& filter, FilterSink& sink, const output::GlobalOptions& options,
                                 base::IOStreams& io, const output::DefaultOutputFn& default_output) {
  auto read = sink.Finish();
  if (!read) return base::Fail(read.error());
  const base::Status printed = PrintFiltered(filter, *read, options, io, default_output);
  jq::Input::Discard(std::move(*read));
  return printed;
}

}  // namespace handlers
