// Reading one typed word from standard input.
#pragma once

#include <string>

#include "base/streams.hpp"

namespace cmd {

// One white-space-delimited word read from `in`, reading no further than the
// end of its line. `cause` is empty on success, else "EOF" (input ended
// before a word), "unexpected newline" (the line holds no word) or "expected
// newline" (more follows the word on its line; `word` still holds the first
// word). White space is Unicode's: U+0009..U+000D, U+0020, U+0085, U+00A0,
// U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
struct TypedWord {
  std::string word;
  std::string cause;
};
TypedWord ReadWord(base::Reader& in);

}  // namespace cmd
