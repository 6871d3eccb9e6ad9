/*
 * Assembles the `config` group; its subcommands work on the stored configuration and take no
 * session.
 */
#include "cmd/config/config_cmd.hpp"

namespace cmd {

std::unique_ptr<cli::Command> newConfigCmd() {
  auto cmd = std::make_unique<cli::Command>("config");
  cmd->SetShort("Manage CLI configuration");
  cmd->AddCommand(newConfigSetCmd());
  cmd->AddCommand(newConfigListCmd());
  return cmd;
}

}  // namespace cmd
