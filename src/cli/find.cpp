/*
 * Finds the command a line names and then parses that command's flags. Both steps read words
 * through a Scanner: FindCommand skims to tell command words from flags and their values, while
 * ParseFlags makes the full scan that sets flags and reports errors. FindCommand must run first,
 * because its result decides which flags ParseFlags knows.
 */
#include "cli/find.hpp"

#include "cli/errors.hpp"
#include "cli/scan.hpp"
#include "cli/suggest.hpp"

namespace cli {
namespace {

// The positions of the words the command search treats as command words:
// the arguments of a skim (a command is never named by an empty word).
std::vector<std::size_t> CommandWordPositions(const Command& cmd, const Args& args) {
  std::vector<std::size_t> out;
  Scanner scan(args, AllFlags(cmd), ScanMode::kSkim);
  ScanItem item;
  while (scan.Next(item)) {
    if (item.kind == ScanItem::Kind::kArgument && !args[item.index].empty()) out.push_back(item.index);
  }
  return out;
}

std::string FlagDisplayName(const Flag& f) {
  if (f.shorthand() != '\0') return std::string("-") + f.shorthand() + ", --" + f.name();
  return "--" + f.name();
}

// Wraps the flag's own error with the value and both spellings of the flag, as in "-o, --output".
base::Status SetFlag(Flag& f, std::string_view value) {
  auto status = f.Set(value);
  if (!status) {
    return base::Fail(InvalidArgumentError(value, FlagDisplayName(f), status.error().message));
  }
  return base::Ok();
}

// The command words of `args` for `cmd`, in order.
Args StripFlags(const Command& cmd, const Args& args) {
  Args out;
  for (std::size_t i : CommandWordPositions(cmd, args)) out.push_back(args[i]);
  return out;
}

}  // namespace

base::Status FindCommand(Command& root, const Args& args, FoundCommand& found) {
  Command* cmd = &root;
  Args rest = args;
  while (true) {
    // Positions are worked out anew on each pass, since the last one removed a word and may have
    // changed the set of known flags.
    auto positions = CommandWordPositions(*cmd, rest);
    if (positions.empty()) break;
    std::size_t idx = positions.front();
    Command* next = FindChild(*cmd, rest[idx]);
    if (next == nullptr) break;
    // Only the command word goes; flags before it stay for ParseFlags. With a boolean -v, "-v get
    // pods" becomes "-v pods". Each pass removes one word, so the loop ends.
    rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(idx));
    cmd = next;
  }
  found.cmd = cmd;
  found.args = rest;
  // Leftover words below a subcommand are not an error here; they go on as its arguments.
  if (cmd->parent() == nullptr && !cmd->arg_check() && !cmd->commands().empty()) {
    Args words = StripFlags(*cmd, rest);
    if (!words.empty()) {
      return base::Fail(UnknownCommandError(words[0], cmd->CommandPath(), SuggestionBlock(*cmd, words[0])));
    }
  }
  return base::Ok();
}

// Stops at the first error, and flags set by earlier words keep their new values.
base::Result<Args> ParseFlags(Command& cmd, const Args& args) {
  Args positional;
  Scanner scan(args, AllFlags(cmd), ScanMode::kFull);
  ScanItem item;
  while (scan.Next(item)) {
    switch (item.kind) {
      case ScanItem::Kind::kArgument:
        positional.push_back(args[item.index]);
        break;
      // The end-of-flags mark is dropped and does not become a positional argument.
      case ScanItem::Kind::kEndOfFlags:
        break;
      case ScanItem::Kind::kFlag:
        // A boolean flag without a value is set by being there.
        TESSARO_TRY(SetFlag(*item.flag, item.value.value_or("true")));
        break;
      case ScanItem::Kind::kUnknownFlag:
        return base::Fail(item.shorthand ? UnknownShorthandError(item.name) : UnknownFlagError(item.name));
      case ScanItem::Kind::kBadSyntax:
        return base::Fail(BadFlagSyntaxError(args[item.index]));
      case ScanItem::Kind::kMissingValue:
        return base::Fail(item.shorthand ? ShorthandNeedsArgumentError(item.name[0])
                                         : FlagNeedsArgumentError(args[item.index]));
    }
  }
  return positional;
}

}  // namespace cli
