// Small text helpers shared by several modules.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

// Length of the well-formed UTF-8 sequence at the start of `text`, or 0 when
// the first byte does not begin one (also for empty text). Overlong forms,
// surrogates and code points above U+10FFFF are not well formed.
std::size_t Utf8SequenceLength(std::string_view text);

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

// Whether ShowControls would change `text`.
bool HasControls(std::string_view text, Tabs tabs = Tabs::kKeep);

}  // namespace base
