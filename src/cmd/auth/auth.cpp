/*
 * Builds the `auth` group, which only gathers its subcommands; login and logout keep a reference
 * to the session, so it must outlive them.
 */
#include "cmd/auth/auth.hpp"

namespace cmd {

std::unique_ptr<cli::Command> newAuthCmd(handlers::Session& session) {
  auto cmd = std::make_unique<cli::Command>("auth");
  cmd->SetShort("Authenticate with Tessaro").SetLong("Log in, log out, or check your current authentication status.");
  cmd->AddCommand(newAuthLoginCmd(session));
  cmd->AddCommand(newAuthLogoutCmd(session));
  cmd->AddCommand(newAuthStatusCmd());
  return cmd;
}

}  // namespace cmd
