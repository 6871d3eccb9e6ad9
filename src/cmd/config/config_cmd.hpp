// The `config` command group: set and list stored settings.
#pragma once

#include <memory>

#include "cli/command.hpp"

namespace cmd {

// `config` with its subcommands set and list, in that order.
std::unique_ptr<cli::Command> newConfigCmd();
// `config set [key] [value]`: api-key, base-url, output or environment.
std::unique_ptr<cli::Command> newConfigSetCmd();
// `config list`: the stored values.
std::unique_ptr<cli::Command> newConfigListCmd();

}  // namespace cmd
