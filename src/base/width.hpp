// Text width in terminal columns, for aligning columns of text.
#pragma once

#include <cstddef>
#include <string_view>

namespace base {

// Columns one code point takes on a terminal: 0 for combining marks and
// other zero-width characters, 2 for wide and full-width East Asian
// characters, 1 for everything else (control characters included).
int CodePointWidth(char32_t c);

// Columns `text` takes on a terminal: the sum of CodePointWidth over its
// code points; a byte that is not part of valid UTF-8 counts as one column.
std::size_t DisplayWidth(std::string_view text);

}  // namespace base
