// The `webhooks` command group. Nothing is sent or forwarded: the commands
// print what they would do.
#pragma once

#include <memory>

#include "cli/command.hpp"

namespace cmd {

// `webhooks` with its subcommands listen and list, in that order.
std::unique_ptr<cli::Command> newWebhooksCmd();
// `webhooks listen --forward-to URL [--events a,b]`: announces, then waits
// until a signal ends the process.
std::unique_ptr<cli::Command> newWebhooksListenCmd();
// `webhooks list`.
std::unique_ptr<cli::Command> newWebhooksListCmd();

}  // namespace cmd
