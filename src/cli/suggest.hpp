// "Did you mean this?" suggestions for unknown command names.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.hpp"

namespace cli {

// Edit distance (insertions, deletions, substitutions) between the bytes of
// `a` and `b` after lower-casing ASCII letters. Stops counting at `limit`:
// any distance above it is returned as limit + 1.
std::size_t Levenshtein(std::string_view a, std::string_view b, std::size_t limit);

// Names of the listed subcommands of `cmd` within edit distance 2 of `word`
// or beginning with it (both lower-cased), in the order of addition.
std::vector<std::string> SuggestionsFor(const Command& cmd, std::string_view word);

// The suggestion block of the unknown-command message: empty, or
// "\n\nDid you mean this?\n" and one "\t<name>\n" per suggestion.
std::string SuggestionBlock(const Command& cmd, std::string_view word);

}  // namespace cli
