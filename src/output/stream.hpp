// Printing a list that arrives in pages exactly as one answer holding all
// of its records would print, page by page as they come where the format
// allows it.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "base/streams.hpp"
#include "json/decode.hpp"
#include "json/value.hpp"
#include "output/format.hpp"

namespace output {

class RecordStream {
 public:
  virtual ~RecordStream() = default;
  // The next page: `page` is its body, a JSON array; `records` views the
  // texts of the elements to print, in order, the first ones of the page
  // (json::ArrayElements). The stream may take `page` over.
  virtual base::Status Add(std::string& page, const std::vector<std::string_view>& records) = 0;
  // All records are in: ends the list. Without End the output stays
  // unterminated, so that a cut list cannot pass for a whole one.
  virtual base::Status End() = 0;

  // Whether the stream prints from decoded pages. The caller may then hand
  // it each page decoded, through AddDecoded, instead of through Add, so
  // that a page is parsed once.
  virtual bool Decodes() const { return false; }
  // The next page as its decoded list, of which the first `count` elements
  // print; only for a stream that Decodes.
  virtual base::Status AddDecoded(const json::Value& page, std::size_t count);

  // Whether the stream can print records from their indented JSON text
  // (json::Decoder::AppendIndentedElements), through AddIndented, which
  // spares decoding the page.
  virtual bool TakesIndented() const { return false; }
  // The next records as json::WriteIndentedElements writes them ("\n  A,
  // \n  B"), at least one; only for a stream that TakesIndented.
  virtual base::Status AddIndented(std::string_view records);

  // Whether the stream can print records seen in place in a list read
  // quickly (json::Decoder::ReadList), through AddList, which spares
  // decoding the page.
  virtual bool TakesList() const { return false; }
  // The next records, the first ones of the list read; only for a stream
  // that TakesList.
  virtual base::Status AddList(std::span<const json::ListValue> records);

  // Whether the stream holds every record until End instead of printing
  // each page as it comes (and so needs a bound on what it is given).
  virtual bool Holds() const { return false; }
};

// Record texts gathered into the text of one JSON array, for whoever needs
// the whole list at once.
class MergedList {
 public:
  // Appends the records, in order.
  void Add(const std::vector<std::string_view>& records);
  // Closes the array and returns its text; nothing is added after.
  std::string& Close();

 private:
  std::string text_;
};

// How a paged run writes its records: copied as they came (agent mode, and
// the raw command without a format flag), or with a format's printer.
enum class RecordForm { kAgent, kRaw, kTable, kJSON, kYAML, kCSV };

// The form that prints with `format`'s printer.
RecordForm FormOf(Format format);

// A stream for `form`:
//  - kAgent: one compact JSON array whose elements are the records' bytes
//    as received, then a line feed, streamed;
//  - kRaw: the same, with control characters shown visibly on a terminal;
//  - kJSON: the indented array of printJSON, streamed;
//  - kCSV: the CSV of printCSV, streamed; its columns are the keys of the
//    first page's records, in order of first appearance. Keys that first
//    come in later pages are left out, and named once on io.err ("Warning:
//    fields that first appear after the first page are not in the CSV ...",
//    pointing to --json and --jq) when the list ends or the stream is
//    destroyed. A record that is not an object or null is an error;
//  - kYAML: the block sequence of printYAML, streamed;
//  - kTable: the records are kept and the whole table printed at the end
//    (tables measure every row).
std::unique_ptr<RecordStream> NewRecordStream(RecordForm form, base::IOStreams& io);

}  // namespace output
