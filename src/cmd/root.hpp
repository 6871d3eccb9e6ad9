// The root command `tessaro` with its global flags and the whole command tree.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/streams.hpp"
#include "cli/command.hpp"

namespace cmd {

// The output formats `--output` and `config set output` take, as completion
// offers them.
inline std::vector<std::string> OutputFormats() { return {"table", "json", "yaml", "csv"}; }

// Builds the root, its six global flags, the generated operation commands
// and the hand-written groups. Never fails; the generator's warnings go to
// io.err while the tree is built.
std::unique_ptr<cli::Command> NewRootCmd(base::IOStreams& io);

}  // namespace cmd
