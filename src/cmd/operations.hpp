// The operation commands generated from the built-in API description.
#pragma once

#include "base/streams.hpp"
#include "cli/command.hpp"

namespace cmd {

// Attaches the generated group and operation commands under `root`. Failures
// are silent: the program then has fewer or no operation commands. The
// generator's warnings go to io.err.
void AttachOperationCommands(cli::Command& root, base::IOStreams& io);

}  // namespace cmd
