/*
 * Finds the subcommand names that resemble a mistyped word and formats them as a block of text.
 * SuggestionBlock asks SuggestionsFor for the names, which keeps an available command when its
 * name is within a small edit distance of the word or begins with it. Both tests ignore ASCII
 * letter case.
 */
#include "cli/suggest.hpp"

#include <algorithm>

namespace cli {
namespace {

std::string ToLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

// Keeps one row of the distance table instead of all of them: row[j] is the distance between the
// first i bytes of a and the first j bytes of b. "lsit" against "list" costs two substitutions, so
// 2.
std::size_t Levenshtein(std::string_view a_in, std::string_view b_in, std::size_t limit) {
  std::string a = ToLower(a_in);
  std::string b = ToLower(b_in);
  // The distance is at least the difference in length; words far longer
  // than any name are dismissed without the quadratic table.
  std::size_t diff = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
  if (diff > limit) return limit + 1;
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // Holds the previous row's value at j - 1, which the loop is about to overwrite.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t above = row[j];
      std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + cost});
      diagonal = above;
    }
  }
  return std::min(row[b.size()], limit + 1);
}

std::vector<std::string> SuggestionsFor(const Command& cmd, std::string_view word) {
  constexpr std::size_t kMaxDistance = 2;
  std::vector<std::string> out;
  std::string lower_word = ToLower(word);
  for (const auto& c : cmd.commands()) {
    if (!IsAvailableCommand(*c)) continue;
    std::string name = c->Name();
    bool close = Levenshtein(word, name, kMaxDistance) <= kMaxDistance;
    // An empty word is a prefix of every name, so it matches each available command.
    bool prefix = ToLower(name).rfind(lower_word, 0) == 0;
    if (close || prefix) out.push_back(std::move(name));
  }
  return out;
}

std::string SuggestionBlock(const Command& cmd, std::string_view word) {
  auto names = SuggestionsFor(cmd, word);
  if (names.empty()) return std::string();
  std::string out = "\n\nDid you mean this?\n";
  for (const auto& n : names) out += "\t" + n + "\n";
  return out;
}

}  // namespace cli
