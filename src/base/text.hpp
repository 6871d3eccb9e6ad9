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

}  // namespace base
