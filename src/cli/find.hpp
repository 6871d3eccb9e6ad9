// Finding the command that a command line names, and parsing its flags.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"
#include "cli/command.hpp"

namespace cli {

// The command a command line selects and the words left for it.
struct FoundCommand {
  Command* cmd = nullptr;
  Args args;
};

// The words of `args` that are not flags or flag values, as the command
// search sees them for `cmd`: "--" ends the skim; a lone "--name" or "-x"
// whose flag is not boolean (unknown flags count as not boolean) takes the
// next word as its value, and ends the skim when at most one word follows.
Args StripFlags(const Command& cmd, const Args& args);

// Walks from `root` down the subcommands named by the first non-flag words
// (names and aliases, matched exactly), removing each such word. When the
// result is a root with subcommands and no argument check and a non-flag
// word is left, fails with the unknown-command message; the found command is
// returned either way through `found`.
base::Status FindCommand(Command& root, const Args& args, FoundCommand& found);

// Parses the flags of `cmd` (its own, its inherited persistent ones and the
// platform's) out of `args`, sets them, and returns the positional arguments
// in order. Errors carry the frame's messages ("unknown flag: --x", ...).
base::Result<Args> ParseFlags(Command& cmd, const Args& args);

}  // namespace cli
