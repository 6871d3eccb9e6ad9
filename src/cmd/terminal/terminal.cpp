#include "cmd/terminal/terminal.hpp"

#include <string>

#include "base/text.hpp"

namespace cmd {

namespace {

// Ends a terminal command: the API has no terminal endpoints, so the command
// says so once on standard error, sends nothing and fails without repeating
// the message or showing its usage. Control characters from the command
// line are shown visibly, so the message stays one line.
base::Status Unreachable(cli::Command& self, const std::string& what) {
  self.io().err.Write("Error: terminals cannot be reached with this API yet; nothing was sent (" +
                      base::ShowControls(what) + ")\n");
  return base::Fail(base::SilentError());
}

}  // namespace

std::unique_ptr<cli::Command> newTerminalCmd() {
  auto cmd = std::make_unique<cli::Command>("terminal");
  cmd->SetShort("Manage POS terminal devices");
  cmd->AddCommand(newTerminalPairCmd());
  cmd->AddCommand(newTerminalStatusCmd());
  cmd->AddCommand(newTerminalPayCmd());
  return cmd;
}

std::unique_ptr<cli::Command> newTerminalPairCmd() {
  auto cmd = std::make_unique<cli::Command>("pair");
  cmd->SetShort("Pair a POS terminal device")
      .SetLong("Initiate the device pairing flow for a PAX A920 Pro terminal.")
      .SetExample("  tessaro terminal pair --serial PAX123456");
  cli::Flag* serial = cmd->Flags().String("serial", '\0', "", "Terminal serial number (required)");
  serial->SetRequired(true);
  cmd->SetAction([serial](cli::Command& self, const cli::Args&) -> base::Status {
    const std::string& sn = serial->string_value();
    if (sn.empty()) return base::Fail("--serial is required");
    return Unreachable(self, "terminal " + sn + " was not paired");
  });
  return cmd;
}

std::unique_ptr<cli::Command> newTerminalStatusCmd() {
  auto cmd = std::make_unique<cli::Command>("status");
  cmd->SetShort("Show status of connected terminals");
  cmd->SetAction([](cli::Command& self, const cli::Args&) -> base::Status {
    return Unreachable(self, "no terminal status is known");
  });
  return cmd;
}

std::unique_ptr<cli::Command> newTerminalPayCmd() {
  auto cmd = std::make_unique<cli::Command>("pay [amount]");
  cmd->SetShort("Initiate a payment on a terminal")
      .SetExample("  tessaro terminal pay 50.00 --terminal PAX123456")
      .SetArgCheck(cli::ExactArgs(1));
  cli::Flag* terminal = cmd->Flags().String("terminal", '\0', "", "Terminal ID or serial number (required)");
  terminal->SetRequired(true);
  cmd->SetAction([terminal](cli::Command& self, const cli::Args& args) -> base::Status {
    const std::string& id = terminal->string_value();
    if (id.empty()) return base::Fail("--terminal is required");
    return Unreachable(self, "no payment of " + args[0] + " was started on terminal " + id);
  });
  return cmd;
}

}  // namespace cmd
