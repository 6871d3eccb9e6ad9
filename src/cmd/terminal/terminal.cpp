#include "cmd/terminal/terminal.hpp"

#include <string>

#include "cmd/input.hpp"

namespace cmd {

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
    base::IOStreams& io = self.io();
    io.out.Write("Pairing terminal " + sn + "...\n");
    io.out.Write("Enter the pairing code shown on the terminal:\n");
    io.out.Flush();
    // An empty line or no input leaves the code empty; a second word on the
    // line is dropped.
    const std::string code = ReadWord(io.in).word;
    io.out.Write("Pairing terminal " + sn + " with code " + code + "...\n");
    return base::Ok();
  });
  return cmd;
}

std::unique_ptr<cli::Command> newTerminalStatusCmd() {
  auto cmd = std::make_unique<cli::Command>("status");
  cmd->SetShort("Show status of connected terminals");
  cmd->SetAction([](cli::Command& self, const cli::Args&) -> base::Status {
    self.io().out.Write("Connected terminals:\n  (fetching...)\n");
    return base::Ok();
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
    self.io().out.Write("Initiating $" + args[0] + " payment on terminal " + id + "...\n");
    return base::Ok();
  });
  return cmd;
}

}  // namespace cmd
