#include <string>

#include "cmd/config/config_cmd.hpp"
#include "config/config.hpp"

namespace cmd {

std::unique_ptr<cli::Command> newConfigSetCmd() {
  auto cmd = std::make_unique<cli::Command>("set [key] [value]");
  cmd->SetShort("Set a configuration value")
      .SetLong("Set a CLI configuration value. Available keys:\n"
               "\n"
               "  api-key        Your Tessaro API key\n"
               "  base-url       API base URL (default: " +
               std::string(config::kProductionEndpoint) +
               ")\n"
               "  output         Default output format: table, json, yaml, csv\n"
               "  environment    Target environment: production, staging")
      .SetExample("  tessaro config set api-key tsr_live_xxxxxxxxxxxxxxxx\n"
                  "  tessaro config set environment staging\n"
                  "  tessaro config set output json")
      .SetArgCheck(cli::ExactArgs(2));
  cmd->SetAction([](cli::Command& self, const cli::Args& args) -> base::Status {
    const std::string& key = args[0];
    const std::string& value = args[1];
    config::Config cfg = config::Load();
    std::string shown = value;
    if (key == "output") {
      cfg.settings.default_output = value;
    } else if (key == "api-key") {
      cfg.auth.mode = "api_key";
      cfg.auth.api_key = value;
      shown = config::MaskKey(value);
    } else if (key == "base-url") {
      cfg.settings.base_url = value;
    } else if (key == "environment") {
      if (value == "staging") {
        cfg.settings.base_url = std::string(config::kStagingEndpoint);
      } else if (value == "production") {
        cfg.settings.base_url = std::string(config::kProductionEndpoint);
      } else {
        return base::Fail("unknown environment: " + value + " (use 'production' or 'staging')");
      }
    } else {
      return base::Fail("unknown config key: " + key);
    }
    if (base::Status saved = config::Save(cfg); !saved) {
      return base::Fail(saved.error().Wrap("failed to save config"));
    }
    self.io().out.Write("Set " + key + " = " + shown + "\n");
    return base::Ok();
  });
  return cmd;
}

}  // namespace cmd
