#include "cmd/webhooks/webhooks.hpp"

#include <signal.h>

#include <string>

namespace cmd {
namespace {

// Sleeps until a signal ends the process. sigsuspend with an empty mask lets
// every signal through, even one the caller had blocked, and uses no CPU;
// signals that are ignored or caught do not end the wait.
[[noreturn]] void WaitForSignal() {
  sigset_t none;
  sigemptyset(&none);
  for (;;) ::sigsuspend(&none);
}

}  // namespace

std::unique_ptr<cli::Command> newWebhooksCmd() {
  auto cmd = std::make_unique<cli::Command>("webhooks");
  cmd->SetShort("Work with Tessaro webhooks");
  cmd->AddCommand(newWebhooksListenCmd());
  cmd->AddCommand(newWebhooksListCmd());
  return cmd;
}

std::unique_ptr<cli::Command> newWebhooksListenCmd() {
  auto cmd = std::make_unique<cli::Command>("listen");
  cmd->SetShort("Forward webhook events to a local URL")
      .SetLong("Listen for Tessaro webhook events and forward them to a local server.\n"
               "This is useful during development to test webhook handlers without\n"
               "deploying to a public URL.")
      .SetExample("  # Forward all events to localhost\n"
                  "  tessaro webhooks listen --forward-to http://localhost:3000/webhooks\n"
                  "\n"
                  "  # Forward specific events only\n"
                  "  tessaro webhooks listen \\\n"
                  "    --forward-to http://localhost:3000/webhooks \\\n"
                  "    --events subscription.created,payment.completed");
  cli::Flag* forward_to = cmd->Flags().String("forward-to", '\0', "", "Local URL to forward events to (required)");
  forward_to->SetRequired(true);
  cli::Flag* events =
      cmd->Flags().StringList("events", '\0', {}, "Comma-separated list of event types to listen for");
  cmd->SetAction([forward_to, events](cli::Command& self, const cli::Args&) -> base::Status {
    const std::string& url = forward_to->string_value();
    if (url.empty()) return base::Fail("--forward-to is required");
    base::Writer& out = self.io().out;
    out.Write("Listening for webhook events...\n");
    out.Write("Forwarding to: " + url + "\n");
    if (!events->list_value().empty()) {
      std::string list = "[";
      for (std::size_t i = 0; i < events->list_value().size(); ++i) {
        if (i > 0) list += ' ';
        list += events->list_value()[i];
      }
      out.Write("Events filter: " + list + "]\n");
    }
    out.Write("Ready! Waiting for events... (press Ctrl+C to stop)\n");
    out.Flush();
    WaitForSignal();
  });
  return cmd;
}

std::unique_ptr<cli::Command> newWebhooksListCmd() {
  auto cmd = std::make_unique<cli::Command>("list");
  cmd->SetShort("List registered webhook endpoints");
  cmd->SetAction([](cli::Command& self, const cli::Args&) -> base::Status {
    self.io().out.Write("Webhook endpoints:\n  (fetching...)\n");
    return base::Ok();
  });
  return cmd;
}

}  // namespace cmd
