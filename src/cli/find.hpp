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

// Walks from `root` down the subcommands named by the first non-flag words
// (names and aliases, matched exactly), removing each such word. Which words
// are flags and flag values is decided by a skim (ScanMode::kSkim in
// scan.hpp) with the flags of the command reached so far. When the
// result is a root with subcommands and no argument check and a non-flag
// word is left, fails with the unknown-command message; the found command is
// returned either way through `found`.
base::Status FindCommand(Command& root, const Args& args, FoundCommand& found);

// Parses the flags of `cmd` (its own, its inherited persistent ones and the
// platform's) out of `args`, sets them, and returns the positional arguments
// in order. Errors carry the frame's messages ("unknown flag: --x", ...).
base::Result<Args> ParseFlags(Command& cmd, const Args& args);

}  // namespace cli
