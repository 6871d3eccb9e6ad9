// Text width in terminal columns, for aligning columns of text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

// Columns one code point takes on a terminal: 0 for combining marks and
// other zero-width characters, 2 for wide and full-width East Asian
// characters, 1 for everything else (control characters included).
int CodePointWidth(char32_t c);

// Columns `text` takes on a terminal: the sum of CodePointWidth over its
// code points; a byte that is not part of valid UTF-8 counts as one column.
std::size_t DisplayWidth(std::string_view text);

// Characters (UTF-8 sequences) in `text`; a byte that is not part of valid
// UTF-8 counts as one.
std::size_t CharacterCount(std::string_view text);

// Appends `text` and then spaces up to `width` columns, `used` being the
// columns `text` takes as the caller counts them (DisplayWidth for output
// columns, CharacterCount for help); wider text is appended whole.
void AppendPadded(std::string_view text, std::size_t used, std::size_t width, std::string& out);

}  // namespace base
