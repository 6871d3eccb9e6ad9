// The `webhooks` command group: the registered webhook endpoints, and a
// listener that forwards the account's new events to a local server.
#pragma once

#include <memory>

#include "cli/command.hpp"
#include "handlers/session.hpp"

namespace cmd {

// `webhooks` with its subcommands listen and list, in that order.
std::unique_ptr<cli::Command> newWebhooksCmd(handlers::Session& session);
// `webhooks listen --forward-to URL [--events a,b] [--secret S]`: polls the
// events list and forwards each new event, signed, until a signal ends it.
std::unique_ptr<cli::Command> newWebhooksListenCmd(handlers::Session& session);
// `webhooks list`: the same request and output as `webhook-endpoints list`.
std::unique_ptr<cli::Command> newWebhooksListCmd(handlers::Session& session);

}  // namespace cmd
