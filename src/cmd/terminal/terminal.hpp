// The `terminal` command group for point-of-sale card terminals. The
// commands print progress messages only; no device or server is contacted.
#pragma once

#include <memory>

#include "cli/command.hpp"

namespace cmd {

// `terminal` with its subcommands pair, status and pay, in that order.
std::unique_ptr<cli::Command> newTerminalCmd();
// `terminal pair --serial S`: reads the pairing code from standard input.
std::unique_ptr<cli::Command> newTerminalPairCmd();
// `terminal status`.
std::unique_ptr<cli::Command> newTerminalStatusCmd();
// `terminal pay [amount] --terminal T`.
std::unique_ptr<cli::Command> newTerminalPayCmd();

}  // namespace cmd
