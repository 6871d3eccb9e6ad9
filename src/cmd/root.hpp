// The root command `tessaro` with its global flags and the whole command tree.
#pragma once

#include <memory>

#include "base/streams.hpp"
#include "cli/command.hpp"

namespace cmd {

// Builds the root, its six global flags, the generated operation commands
// and the hand-written groups. Never fails; the generator's warnings go to
// io.err while the tree is built.
std::unique_ptr<cli::Command> NewRootCmd(base::IOStreams& io);

}  // namespace cmd
