// The plain-text form of JSON values and left-justification by terminal
// columns, as used in table cells, CSV fields and key-value lines.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/number.hpp"
#include "base/width.hpp"
#include "json/decode.hpp"
#include "json/value.hpp"

namespace output {

// A number in plain text (see base::FormatNumber).
using base::FormatNumber;

// The plain-text form: strings unquoted, null as "<nil>", arrays as
// "[a b]", objects as "map[k:v ...]" with keys in byte order.
std::string plainText(const json::Value& value);

// Appends the plain-text form of `value` to `out`.
void AppendPlainText(const json::Value& value, std::string& out);

// The same for a value of a list read quickly (json::Decoder::ReadList),
// which comes out as the decoded value's: of an object's repeated key, the
// last value is shown, once.
void AppendPlainText(const json::ListValue& value, std::string& out);

// Room AppendPlainText of a ListValue reuses for the children of nested
// values, kept by a caller that shows many of them.
struct ListTextScratch {
  std::vector<json::ListValue> items;
  std::vector<std::pair<std::string_view, json::ListValue>> members;
};
void AppendPlainText(const json::ListValue& value, std::string& out, ListTextScratch& scratch);

// Number of characters (code points) in `text` (see base::CharacterCount).
using base::CharacterCount;

// `text` followed by spaces up to `width` terminal columns (see
// base::DisplayWidth); longer text is kept whole.
std::string padRight(std::string_view text, std::size_t width);

// Appends padRight(text, width) to `out`.
void AppendPadded(std::string_view text, std::size_t width, std::string& out);

// Upper-cases each character by its simple Unicode mapping; characters
// without an upper-case form and invalid bytes stay as they are.
std::string ToUpper(std::string_view text);

}  // namespace output
