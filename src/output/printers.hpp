// The table, CSV and YAML printers. The table and CSV printers bring the
// value into a shape first: a list of objects (an array of objects and
// nulls, or null), one object, or anything else, which is printed as
// compact JSON text.
// Columns and key-value lines follow the members' received order; the
// columns of a table or CSV are the keys of all of its rows, in the order
// they first appear (ColumnsOf).
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "base/streams.hpp"
#include "json/decode.hpp"
#include "json/value.hpp"

namespace output {

// The printers take `terminal` true when their output is a terminal: text
// from the server (keys and strings) then has its control characters
// written visibly (base::ShowControls; tabs too in table cells), so that it
// cannot move the cursor, set the window title or reach the clipboard.
// Otherwise the data is copied exactly.

// Passes JSON text on to `out` with the C1 control characters U+0080 to
// U+009F, which JSON leaves unescaped, written as \u0080 to \u009f. For
// JSON text headed for a terminal; the result is the same JSON value.
class C1EscapingWriter final : public base::Writer {
 public:
  explicit C1EscapingWriter(base::Writer& out) : out_(out) {}
  ~C1EscapingWriter() override;
  C1EscapingWriter(const C1EscapingWriter&) = delete;
  C1EscapingWriter& operator=(const C1EscapingWriter&) = delete;
  void Write(std::string_view data) override;
  void Flush() override;
  int error() const override { return out_.error(); }

 private:
  base::Writer& out_;
  bool pending_lead_ = false;  // the last piece ended with the byte 0xC2
};

// Fails with "json: unsupported value: <number>" when the value holds a
// non-finite number, which no JSON text can express.
base::Status CheckWritable(const json::Value& value);

// A list of objects as aligned columns under an upper-cased header and a
// rule; one object as key-value lines ("%-20s %v"); "No results." for an
// empty list or null; anything else as compact JSON.
base::Status printTable(const json::Value& value, base::Writer& out, bool terminal);
base::Status printTable(const json::Value& value, base::Writer& out);

// The columns of a table of a list and the widths of its cells, gathered
// from the list's elements while they are read (json::StreamDecoder tells
// them, the members of an object one at a time), so that printing a list
// held as text reads it once more rather than twice. The cells themselves
// are kept too, as printed, while they take no more than `cells_slack`
// bytes beyond three quarters of the list's text (none with nullopt): the
// rows are then printed from them, and the list is not read again. Made
// for output that is a terminal or not, as the table will be printed.
class TableSurvey final : public json::ListObserver {
 public:
  static constexpr std::size_t kCellsSlack = std::size_t{1} << 20;

  explicit TableSurvey(bool terminal, std::optional<std::size_t> cells_slack = kCellsSlack);
  ~TableSurvey() override;
  TableSurvey(const TableSurvey&) = delete;
  TableSurvey& operator=(const TableSurvey&) = delete;

  void BeginObject() override;
  void Key(std::string_view key) override;
  void MemberValue(const json::Value& value) override;
  void EndObject() override {}
  void Element(const json::Value& element) override;
  void Keep() override;

  struct Totals;  // what the elements told add up to
  const Totals& totals() const { return *totals_; }
  bool terminal() const { return terminal_; }

 private:
  bool terminal_;
  std::unique_ptr<Totals> totals_;
};

// printTable of `value`, whose elements `survey` may have been told while
// it was decoded: a list held as text takes its columns and widths from
// the survey when the survey was told every element for this `terminal`;
// anything else is printed exactly as printTable prints it.
base::Status printTable(const json::Value& value, base::Writer& out, bool terminal, const TableSurvey& survey);

// A list of objects (or one object as a single row) as CSV records with a
// header of the keys; nothing for an empty list or null; anything else as
// compact JSON. Records end with LF.
base::Status printCSV(const json::Value& value, base::Writer& out, bool terminal);
base::Status printCSV(const json::Value& value, base::Writer& out);

// Any value as a YAML document (see output/yaml.hpp).
base::Status printYAML(const json::Value& value, base::Writer& out, bool terminal);
base::Status printYAML(const json::Value& value, base::Writer& out);

// The columns of a list of rows: every key of the rows, in the order of
// first appearance. Null rows have none. The views point into the rows.
std::vector<std::string_view> ColumnsOf(std::span<const json::Value* const> rows);

// True when a CSV field must be quoted: it is exactly "\.", holds a comma,
// quote, CR or LF, or starts with a white-space character.
bool CsvFieldNeedsQuotes(std::string_view field);

// Appends the field, quoted and with doubled quotes when needed.
void AppendCsvField(std::string_view field, std::string& out);

}  // namespace output
