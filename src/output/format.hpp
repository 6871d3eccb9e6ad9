// Choosing the output format and printing a successful answer, a raw body
// or an error report.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "base/streams.hpp"
#include "json/value.hpp"

namespace output {

// The values of the root command's global output flags.
struct GlobalOptions {
  bool agent = false;
  bool json = false;
  bool table = false;
  bool output_given = false;  // --output/-o appeared on the command line
  std::string output;         // its value as typed
};

// Loads the stored default output ("table" when nothing is stored). Called
// only when the flags do not decide the format.
using DefaultOutputFn = std::function<std::string()>;

// True in agent mode: request commands then copy bodies with PrintRaw.
bool IsAgent(const GlobalOptions& options);

// The output format for this invocation: "json" for --json, "table" for
// --table, an explicit --output as typed, a stored default other than ""
// and "table", then "table" on a terminal and "json" elsewhere.
std::string ResolveFormat(const GlobalOptions& options, bool stdout_is_tty, const DefaultOutputFn& default_output);

// The printers an answer can go to.
enum class Format { kTable, kJSON, kYAML, kCSV };

// The printer a format text selects (ResolveFormat's result, or a stored
// default): "json", "csv" and "yaml" their own, every other text the table.
Format FormatOf(std::string_view resolved);

// Prints `value` on `out` with the printer of `format`; `terminal` shows
// control characters visibly (see Print).
base::Status PrintAs(Format format, const json::Value& value, base::Writer& out, bool terminal);

// Prints `value` on io.out in the resolved format: "json", "csv" and "yaml"
// select their printers, every other text the table printer; on a terminal
// (io.stdout_is_tty) control characters are shown visibly. Fails only for
// a value that cannot be written as JSON (a non-finite number), and then
// prints nothing.
base::Status Print(const json::Value& value, const GlobalOptions& options, base::IOStreams& io,
                   const DefaultOutputFn& default_output);

// The indented JSON form followed by one line feed; with `terminal`, C1
// control characters are escaped too.
base::Status printJSON(const json::Value& value, base::Writer& out, bool terminal);
base::Status printJSON(const json::Value& value, base::Writer& out);

// Copies `data` unchanged, adding a line feed when it is not empty and does
// not end with one.
void PrintRaw(std::string_view data, base::Writer& out);

// Writes "Error: <message>" and a line feed.
void PrintError(std::string_view message, base::Writer& err);

}  // namespace output
