// The compact and indented JSON text forms of a Value: members sorted by key
// bytes, HTML-safe escapes, shortest round-trip numbers.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "base/number.hpp"
#include "base/streams.hpp"
#include "json/value.hpp"

namespace json {

// The shortest round-trip digits and their two layouts live in base, where
// the flag and plain-text forms share them.
using base::Decimal;
using base::ExponentNotation;
using base::FixedNotation;
using base::ShortestDecimal;

// The number as JSON text: exponent form below 1e-6 and from 1e21 in
// magnitude (a one-digit negative exponent loses its leading zero), fixed
// form otherwise. The number must be finite.
std::string NumberText(double d);

// Streams the compact form into `out`. Non-finite numbers are written as
// null; check the numbers first where that matters. A list held as text
// (Value::text_list) is decoded and written a piece at a time.
void WriteCompact(const Value& value, base::Writer& out);

// Streams the indented form (two spaces per level, no final line break).
// A large root array is formatted by two threads (see ParallelLayout); so
// is a list held as text, a piece at a time.
void WriteIndented(const Value& value, base::Writer& out);

// How WriteIndented shares a root array of at least `min_items` elements
// with a second thread: batches of `batch_items` elements (the pieces of a
// list held as text), each formatted by one thread, written in order. A batch whose text outgrows
// `max_batch_bytes` is formatted again and streamed by the writing thread,
// so memory stays bounded.
struct ParallelLayout {
  std::size_t min_items = 4096;
  std::size_t batch_items = 256;
  std::size_t max_batch_bytes = std::size_t{4} << 20;
};

// WriteIndented with an explicit layout; the text is the same for any.
void WriteIndented(const Value& value, base::Writer& out, const ParallelLayout& layout);

// Streams `items` as they stand in the indented form of a list holding
// them: each after a line break and two spaces, with commas between them
// ("\n  A,\n  B"), and nothing else.
void WriteIndentedElements(std::span<const Value> items, base::Writer& out);

// The compact form as a string.
std::string CompactString(const Value& value);

// The indented form as a string.
std::string IndentedString(const Value& value);

// Appends `text` as a quoted JSON string with the writers' escapes.
void AppendQuoted(std::string_view text, std::string& out);

}  // namespace json
