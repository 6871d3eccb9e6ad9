// The `auth` command group: store, clear and show the credential.
#pragma once

#include <memory>

#include "cli/command.hpp"
#include "handlers/session.hpp"

namespace cmd {

// `auth` with its subcommands login, logout and status, in that order.
std::unique_ptr<cli::Command> newAuthCmd(handlers::Session& session);
// `auth login`: an API key typed at a prompt, or the OAuth login.
std::unique_ptr<cli::Command> newAuthLoginCmd(handlers::Session& session);
// `auth logout`: empties every credential member and saves.
std::unique_ptr<cli::Command> newAuthLogoutCmd(handlers::Session& session);
// `auth status`: shows the stored credential; ends with status 1 and no
// error output when none is stored.
std::unique_ptr<cli::Command> newAuthStatusCmd();

}  // namespace cmd
