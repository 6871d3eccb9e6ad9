// The `terminal` command group for point-of-sale card terminals. The API has
// no way to reach a terminal yet: after their flag and argument checks the
// commands fail with one message saying that nothing was sent.
#pragma once

#include <memory>

#include "cli/command.hpp"

namespace cmd {

// `terminal` with its subcommands pair, status and pay, in that order.
std::unique_ptr<cli::Command> newTerminalCmd();
// `terminal pair --serial S`.
std::unique_ptr<cli::Command> newTerminalPairCmd();
// `terminal status`.
std::unique_ptr<cli::Command> newTerminalStatusCmd();
// `terminal pay [amount] --terminal T`.
std::unique_ptr<cli::Command> newTerminalPayCmd();

}  // namespace cmd
