/*
 * Assembles the command tree that Run executes: the root's texts and global flags first, then the
 * commands generated from the API description, then the hand-written ones. The session is handed
 * on to the commands that need it and is not kept here. The caller owns the returned root.
 */
#include "cmd/root.hpp"

#include "cmd/api.hpp"
#include "cmd/auth/auth.hpp"
#include "cmd/config/config_cmd.hpp"
#include "cmd/manual.hpp"
#include "cmd/operations.hpp"
#include "cmd/terminal/terminal.hpp"
#include "cmd/webhooks/webhooks.hpp"

namespace cmd {

std::unique_ptr<cli::Command> NewRootCmd(handlers::Session& session) {
  auto root = std::make_unique<cli::Command>("tessaro");
  root->SetShort("Tessaro CLI \u2014 manage payments, subscriptions & billing")
      .SetLong(
          "The official Tessaro command-line interface.\n"
          "Manage customers, invoices, products, subscriptions, and more from your terminal.\n"
          "\n"
          "Install:\n"
          "  npm install -g @tessaro/cli-binary\n"
          "  brew install tessaro/tap/tessaro\n"
          "  curl -fsSL https://get.tessaro.io/install.sh | sh\n"
          "\n"
          "Authentication:\n"
          "  tessaro auth login        Interactive OAuth login\n"
          "  TESSARO_API_KEY=tsr_...   Environment variable\n"
          "\n"
          "Quick start:\n"
          "  tessaro customers list --limit 10\n"
          "  tessaro invoices get inv_xxxxxxxx --json\n"
          "  tessaro agent \"list all overdue invoices\"")
      .SetVersion("0.1.0");

  // ReadRequestOptions finds most of these flags by name and kind. Renaming one or changing its
  // kind here alone would make it read as not given, without an error.
  cli::FlagSet& global = root->PersistentFlags();
  global.String("output", 'o', "table", "Output format: table, json, yaml, csv")->SetValues(OutputFormats());
  global.Bool("no-color", '\0', false, "Disable color output");
  global.String("api-key", '\0', "", "Override API key (or set TESSARO_API_KEY)");
  global.Bool("agent", '\0', false, "Machine-readable mode: compact JSON, no color, errors as JSON to stderr");
  global.Bool("json", '\0', false, "Shorthand for --output json (pretty-printed)");
  global.Bool("table", '\0', false, "Shorthand for --output table");
  // --output is not part of this group, so it may be combined with any of the three.
  root->MarkFlagsMutuallyExclusive({"agent", "json", "table"});

  // When a TESSARO_OPENAPI file cannot be used, this call sets an argument check and an action on
  // the root itself; setting either on the root afterwards would replace that refusal.
  AttachOperationCommands(*root, session);

  // The hand-written groups follow the generated commands, in this order:
  // auth, webhooks, terminal, api, config.
  root->AddCommand(newAuthCmd(session));
  root->AddCommand(newWebhooksCmd(session));
  root->AddCommand(newTerminalCmd());
  root->AddCommand(newAPICmd(session));
  root->AddCommand(newConfigCmd());
  // Its position does not limit the pages: it walks the tree from the root when it runs, not when
  // it is added.
  root->AddCommand(NewManCmd());

  return root;
}

}  // namespace cmd
