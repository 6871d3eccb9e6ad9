// Small text helpers shared by several modules.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

// `url` with the password of its user information ("https://user:pw@host")
// replaced by "xxxxx"; other URLs and text that is no URL stay as they are.
std::string RedactURL(std::string_view url);

// Whether `host`, as a URL names it, is this machine's loopback interface:
// "localhost" (any letter case), an address of 127.0.0.0/8 as four dotted
// decimal numbers, or ::1 (with or without its brackets). Plain http is
// safe to these alone: nothing sent to them crosses a network.
bool IsLoopbackHost(std::string_view host);

// One character of UTF-8 text: its code point and its length in bytes.
struct Utf8Char {
  char32_t code_point = 0;
  std::size_t length = 0;
};

// Which sequences DecodeUtf8 reads.
enum class Utf8Forms {
  // The well-formed ones: not overlong forms, surrogates or code points
  // above U+10FFFF.
  kWellFormed,
  // Any lead byte with the continuation bytes its bit pattern asks for
  // (Utf8PatternLength), read bit by bit: overlong forms, surrogates and
  // values up to 0x1FFFFF too. For readers that take characters as loosely
  // as the patterns allow.
  kAnyPattern,
};

// The length of a sequence that starts with `lead`, by its bit pattern
// alone: 1 for an ASCII byte, 2 to 4 for 110xxxxx, 1110xxxx and 11110xxx,
// 0 for any other byte (a continuation byte, 0xF8 and above).
std::size_t Utf8PatternLength(unsigned char lead);

// The UTF-8 sequence at the start of `text` of the given forms, or length 0
// when the first byte does not begin one (also for empty text). The one
// UTF-8 decoder of the program: width, quoting, upper case, manual pages,
// typed input and the logger's escapes all read characters through it.
Utf8Char DecodeUtf8(std::string_view text, Utf8Forms forms = Utf8Forms::kWellFormed);

// Length of the well-formed UTF-8 sequence at the start of `text`, or 0.
inline std::size_t Utf8SequenceLength(std::string_view text) { return DecodeUtf8(text).length; }

// Every byte other than the unreserved characters A-Z a-z 0-9 - . _ ~
// written as %XX with upper-case hex digits: safe as one URL path segment
// and as a query name or value.
std::string PercentEncode(std::string_view text);

// Whether a tab stays a tab in ShowControls: kept in free text, shown as
// "\t" where it would break alignment (table cells).
enum class Tabs { kKeep, kShow };

// `text` with every control character except line feed (and tab, unless
// `tabs` says otherwise) written visibly, so that text from a server cannot
// move the cursor, set the window title or reach the clipboard: "\r", "\t",
// "\x1b" for the other C0 controls and DEL, "\u009b" for the C1 controls
// U+0080..U+009F, and "\x9b" for a stray byte 0x80..0x9F that is not part of
// a UTF-8 sequence. Everything else, invalid UTF-8 included, is copied.
std::string ShowControls(std::string_view text, Tabs tabs = Tabs::kKeep);

// ShowControls for text that must stay on its line, such as an address or
// a code between fixed words: line feeds and tabs are shown as "\n" and
// "\t" too.
std::string ShowControlsInLine(std::string_view text);

// Whether ShowControls would change `text`.
bool HasControls(std::string_view text, Tabs tabs = Tabs::kKeep);

}  // namespace base
