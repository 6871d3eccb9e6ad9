// Quoting of texts inside messages: the double-quoted form with backslash
// escapes, the single-quoted form of one character, and the back-quoted form.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cli {

// `text` in double quotes; `"` and `\` are escaped with a backslash, control
// and other unprintable characters as \a \b \f \n \r \t \v, \xHH, \uHHHH or
// \UHHHHHHHH, and bytes that are not valid UTF-8 as \xHH. Printable Unicode
// characters are kept as they are.
std::string Quote(std::string_view text);

// One character (the UTF-8 sequence `ch`, or a single byte) in single quotes
// with the same escapes, `'` escaped instead of `"`.
std::string QuoteChar(std::string_view ch);

// The length of the UTF-8 character starting `text` (1 for an invalid byte;
// 0 for the empty text).
std::size_t CharLength(std::string_view text);

// A list of words as "[w1 w2 ...]", each word in back-quotes, or in double
// quotes (Quote) when it holds a back-quote, a control character or bytes
// that are not valid UTF-8.
std::string BackquoteList(const std::vector<std::string>& words);

// Whether a code point is printable: letters, marks, numbers, punctuation,
// symbols and the ASCII space.
bool IsPrintable(char32_t rune);

}  // namespace cli
