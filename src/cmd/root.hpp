// The root command `tessaro` with its global flags and the whole command tree.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/command.hpp"
#include "handlers/session.hpp"

namespace cmd {

// The output formats `--output` and `config set output` take, as completion
// offers them.
inline std::vector<std::string> OutputFormats() { return {"table", "json", "yaml", "csv"}; }

// Builds the root, its six global flags, the generated operation commands
// and the hand-written groups. Never fails; the generator's warnings go to
// the session's standard error while the tree is built. The commands that
// send requests send them in `session`, which outlives the tree.
std::unique_ptr<cli::Command> NewRootCmd(handlers::Session& session);

}  // namespace cmd
