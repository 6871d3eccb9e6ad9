/*
 * Builds the `webhooks` command group and ties its two subcommands to the code that does their
 * work. Running `listen` turns its flags into ListenOptions and stays inside webhooks::Listen
 * until that returns, while `list` borrows the action of another command in the same tree. Both
 * actions hold the session by reference, so it must outlive the commands.
 */
#include "cmd/webhooks/webhooks.hpp"

#include <string>

#include "cmd/request_options.hpp"
#include "cmd/webhooks/listen.hpp"
#include "handlers/generic.hpp"
#include "vandra/vandra.hpp"

namespace cmd {
namespace {

// `webhooks list` is `webhook-endpoints list` under another name: the
// generated command runs, with its flags at their defaults, so that the
// request, the output and the errors are the same. Should the built-in
// description lack that operation, the same handler is called with the same
// request template.
base::Status RunWebhooksList(handlers::Session& session, cli::Command& self, const cli::Args& args) {
  // Looked up when the command runs, not when it is built, so the order in which groups join the
  // root does not matter.
  for (const auto& group : self.Root().commands()) {
    if (group->Name() != "webhook-endpoints") continue;
    for (const auto& op : group->commands()) {
      // The action gets its own command, not `self`, so that it works on the flags defined there.
      // A match without an action does not end the search.
      if (op->Name() == "list" && op->has_action()) return op->action()(*op, args);
    }
  }
  vandra::HandlerData data;
  data.method = "get";
  data.path = "/webhook-endpoints";
  return handlers::GenericHandler(session, ReadRequestOptions(self, &data), data, ReadOperationInput(self, data));
}

}  // namespace

std::unique_ptr<cli::Command> newWebhooksCmd(handlers::Session& session) {
  auto cmd = std::make_unique<cli::Command>("webhooks");
  cmd->SetShort("Work with Tessaro webhooks");
  cmd->AddCommand(newWebhooksListenCmd(session));
  cmd->AddCommand(newWebhooksListCmd(session));
  return cmd;
}

std::unique_ptr<cli::Command> newWebhooksListenCmd(handlers::Session& session) {
  auto cmd = std::make_unique<cli::Command>("listen");
  cmd->SetShort("Forward webhook events to a local URL")
      .SetLong(
          "Listen for Tessaro webhook events and forward them to a local server.\n"
          "This is useful during development to test webhook handlers without\n"
          "deploying to a public URL.")
      .SetExample(
          "  # Forward all events to localhost\n"
          "  tessaro webhooks listen --forward-to http://localhost:3000/webhooks\n"
          "\n"
          "  # Forward specific events only\n"
          "  tessaro webhooks listen \\\n"
          "    --forward-to http://localhost:3000/webhooks \\\n"
          "    --events subscription.created,payment.completed");
  cli::Flag* forward_to = cmd->Flags().String("forward-to", '\0', "", "Local URL to forward events to (required)");
  forward_to->SetRequired(true);
  // Left empty, this sets no filter and every event type is forwarded.
  cli::Flag* events = cmd->Flags().StringList("events", '\0', {}, "Comma-separated list of event types to listen for");
  // An empty value makes Listen generate one: 24 random bytes, so 48 hex digits after the prefix.
  cli::Flag* secret = cmd->Flags().String(
      "secret", '\0', "", "Signing secret for the Tessaro-Signature header (default: a new random whsec_ secret)");
  // The flags are read only when the action runs, after parsing. The braces fill ListenOptions by
  // position: URL, types, secret. That temporary lives until Listen returns, which the listener's
  // reference to it relies on.
  cmd->SetAction([&session, forward_to, events, secret](cli::Command& self, const cli::Args&) -> base::Status {
    return webhooks::Listen(session, ReadRequestOptions(self),
                            {forward_to->string_value(), events->list_value(), secret->string_value()});
  });
  return cmd;
}

std::unique_ptr<cli::Command> newWebhooksListCmd(handlers::Session& session) {
  auto cmd = std::make_unique<cli::Command>("list");
  cmd->SetShort("List registered webhook endpoints");
  cmd->SetAction(
      [&session](cli::Command& self, const cli::Args& args) { return RunWebhooksList(session, self, args); });
  return cmd;
}

}  // namespace cmd
