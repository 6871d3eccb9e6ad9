// Reading a command line word by word: which words are flags, which flag
// each one names, which word is a flag's value and which words are
// arguments. The command search, flag parsing and completion all read a
// command line through this one scanner, so they agree on every word.
#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "cli/command.hpp"

namespace cli {

// How the scanner reads the flags.
enum class ScanMode {
  // Every flag word in full: "--name", "--name=value", "--name value",
  // "-abc" (one item per letter), "-ovalue", "-o=value", "-o value". A flag
  // that takes a value takes the next word when its own word holds none.
  // "--" ends the flags: every word after it is an argument.
  kFull,
  // The command search's skim, made before the command and so its flags are
  // known: only a lone "--name" or "-x" (no '=') takes the next word as its
  // value, and does so unless its flag is known to be boolean; the skim
  // ends at "--" and at such a flag with at most one word after it.
  kSkim,
};

// One thing the scanner found.
struct ScanItem {
  enum class Kind {
    kArgument,      // words[index] is not a flag
    kEndOfFlags,    // words[index] is "--" (full reading only)
    kFlag,          // `flag`, with `value` when the words give it one
    kUnknownFlag,   // `name` names no flag (a skim may still give `value`)
    kBadSyntax,     // words[index] is malformed: "---x", "--=x"
    kMissingValue,  // `flag` takes a value and no word is left for it
  };
  Kind kind = Kind::kArgument;
  std::size_t index = 0;  // the word the item comes from
  Flag* flag = nullptr;
  // Written as a shorthand letter rather than "--name".
  bool shorthand = false;
  // The flag's name as written: the long name, or the letter; for an
  // unknown shorthand the letters from the unknown one to the word's end.
  std::string_view name;
  std::optional<std::string_view> value;
};

// Reads words[0, end) of `words`, which must outlive the scanner, resolving
// flag names against `flags`.
class Scanner {
 public:
  static constexpr std::size_t kAll = std::numeric_limits<std::size_t>::max();

  Scanner(const Args& words, std::vector<Flag*> flags, ScanMode mode, std::size_t end = kAll);

  // The flags later words resolve against (a subcommand was found).
  void SetFlags(std::vector<Flag*> flags) { flags_ = std::move(flags); }

  // The next item into `item`; false when the words are read.
  bool Next(ScanItem& item);

 private:
  bool NextSkim(ScanItem& item);
  void NextLong(std::size_t index, ScanItem& item);
  void NextShorthand(ScanItem& item);

  const Args& words_;
  std::vector<Flag*> flags_;
  ScanMode mode_;
  std::size_t end_;
  std::size_t next_ = 0;         // the next word to read
  bool after_dashes_ = false;    // "--" was read
  std::string_view shorthands_;  // letters of the current word still to read
  std::size_t shorthand_index_ = 0;
};

}  // namespace cli
