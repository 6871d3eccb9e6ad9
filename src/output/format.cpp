/*
 * Settles which format an answer is printed in and sends it to the matching printer. Print chains
 * the steps: ResolveFormat picks a format text from flags, stored default and terminal state,
 * FormatOf maps it to a Format, and PrintAs calls the printer. PrintRaw and PrintError bypass that
 * choice.
 */
#include "output/format.hpp"

#include "json/write.hpp"
#include "output/printers.hpp"

namespace output {

bool IsAgent(const GlobalOptions& options) { return options.agent; }

std::string ResolveFormat(const GlobalOptions& options, bool stdout_is_tty, const DefaultOutputFn& default_output) {
  // The order is the precedence: --json beats --table, and both beat --output.
  if (options.json) return "json";
  if (options.table) return "table";
  // Returned even when it is "table", so an explicit choice holds for piped output, unlike a
  // stored one.
  if (options.output_given) return options.output;
  // A stored "table" is the default, so it does not count as a choice: piped
  // output then stays machine-readable.
  std::string stored = default_output ? default_output() : std::string();
  if (!stored.empty() && stored != "table") return stored;
  return stdout_is_tty ? "table" : "json";
}

Format FormatOf(std::string_view resolved) {
  if (resolved == "json") return Format::kJSON;
  if (resolved == "csv") return Format::kCSV;
  if (resolved == "yaml") return Format::kYAML;
  return Format::kTable;
}

base::Status PrintAs(Format format, const json::Value& value, base::Writer& out, bool terminal) {
  switch (format) {
    case Format::kJSON:
      return printJSON(value, out, terminal);
    case Format::kCSV:
      return printCSV(value, out, terminal);
    case Format::kYAML:
      return printYAML(value, out, terminal);
    case Format::kTable:
      // Leaves the switch for the table call below, which also gives every path a return.
      break;
  }
  return printTable(value, out, terminal);
}

base::Status Print(const json::Value& value, const GlobalOptions& options, base::IOStreams& io,
                   const DefaultOutputFn& default_output) {
  return PrintAs(FormatOf(ResolveFormat(options, io.stdout_is_tty, default_output)), value, io.out, io.stdout_is_tty);
}

base::Status printJSON(const json::Value& value, base::Writer& out, bool terminal) {
  // Must precede the first write, so that a failure leaves no partial JSON on `out`.
  TESSARO_TRY(CheckWritable(value));
  if (terminal) {
    C1EscapingWriter escaping(out);
    json::WriteIndented(value, escaping);
    // Goes through `escaping`, not `out`, because that writer may still hold back a C2 byte that
    // belongs before the line feed.
    escaping.Write("\n");
    return base::Ok();
  }
  json::WriteIndented(value, out);
  out.Write("\n");
  return base::Ok();
}

base::Status printJSON(const json::Value& value, base::Writer& out) { return printJSON(value, out, false); }

void PrintRaw(std::string_view data, base::Writer& out) {
  // Also guards back(), which is undefined on an empty view.
  if (data.empty()) return;
  out.Write(data);
  if (data.back() != '\n') out.Write("\n");
}

void PrintError(std::string_view message, base::Writer& err) {
  std::string line = "Error: ";
  line.append(message);
  line.push_back('\n');
  err.Write(line);
}

}  // namespace output
