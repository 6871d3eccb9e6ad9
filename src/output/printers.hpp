// The table, CSV and key-value printers. Each brings the value into a shape
// first: a list of objects (an array of objects and nulls, or null), one
// object, or anything else, which is printed as compact JSON text.
// Columns and key-value lines follow the members' received order; one
// table or CSV uses the first row's keys for all of its lines.
#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"
#include "base/streams.hpp"
#include "json/value.hpp"

namespace output {

// Fails with "json: unsupported value: <number>" when the value holds a
// non-finite number, which no JSON text can express.
base::Status CheckWritable(const json::Value& value);

// A list of objects as aligned columns under an upper-cased header and a
// rule; one object as key-value lines ("%-20s %v"); "No results." for an
// empty list or null; anything else as compact JSON.
base::Status printTable(const json::Value& value, base::Writer& out);

// A list of objects (or one object as a single row) as CSV records with a
// header of the keys; nothing for an empty list or null; anything else as
// compact JSON. Records end with LF.
base::Status printCSV(const json::Value& value, base::Writer& out);

// One object as "key: value" lines; nothing for null; anything else as
// compact JSON.
base::Status printYAML(const json::Value& value, base::Writer& out);

// True when a CSV field must be quoted: it is exactly "\.", holds a comma,
// quote, CR or LF, or starts with a white-space character.
bool CsvFieldNeedsQuotes(std::string_view field);

// Appends the field, quoted and with doubled quotes when needed.
void AppendCsvField(std::string_view field, std::string& out);

}  // namespace output
