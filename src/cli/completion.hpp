// Shell completion: the `completion` command with one script per shell, and
// the hidden request through which those scripts ask for candidates.
#pragma once

#include <string>
#include <vector>

#include "base/streams.hpp"
#include "cli/command.hpp"

namespace cli {

// The hidden request words the scripts use: "<prog> __complete <words...>"
// prints one candidate per line as "name<TAB>description";
// "__complete_nodesc" prints the names only. The last word is the one being
// completed (empty when the cursor follows a space).
inline constexpr const char* kCompleteRequest = "__complete";
inline constexpr const char* kCompleteRequestNoDesc = "__complete_nodesc";

// Adds `completion` with its `bash`, `zsh`, `fish` and `powershell`
// subcommands to the root unless a command of that name exists.
void AddCompletionCommands(Command& root);

// Whether `args` is a completion request, so that Execute hands it to
// Complete instead of parsing it.
bool IsCompletionRequest(const std::vector<std::string>& args);

// Writes the candidates for the command line `words` (after the program
// name; the last word is the partial one) on io.out, with descriptions
// unless `descriptions` is false. Never fails.
void Complete(Command& root, const std::vector<std::string>& words, bool descriptions, base::IOStreams& io);

// The completion script for `shell` ("bash", "zsh", "fish", "powershell").
std::string CompletionScript(const std::string& program, const std::string& shell, bool descriptions);

}  // namespace cli
