/*
 * Builds `config set`, which turns a key and a value into one edit of the stored configuration.
 * The action first chooses the edit, refusing unknown keys, bad addresses and unknown environments
 * before anything is written. Then config::Update applies it, and the closing line echoes the
 * value.
 */
#include <functional>
#include <string>
#include <vector>

#include "base/text.hpp"

#include "cmd/config/config_cmd.hpp"
#include "cmd/root.hpp"
#include "config/config.hpp"

namespace cmd {

std::unique_ptr<cli::Command> newConfigSetCmd() {
  auto cmd = std::make_unique<cli::Command>("set [key] [value]");
  cmd->SetShort("Set a configuration value")
      .SetLong(
          "Set a CLI configuration value. Available keys:\n"
          "\n"
          "  api-key        Your Tessaro API key\n"
          "  base-url       API base URL (default: " +
          std::string(config::kProductionEndpoint) +
          ")\n"
          "  output         Default output format: table, json, yaml, csv\n"
          "  environment    Target environment: production, staging")
      .SetExample(
          "  tessaro config set api-key tsr_live_xxxxxxxxxxxxxxxx\n"
          "  tessaro config set environment staging\n"
          "  tessaro config set output json")
      .SetArgCheck(cli::ExactArgs(2))
      .SetArgValues([](const cli::Command&, const cli::Args& before) -> std::vector<std::string> {
        // Completion goes by position: the keys come first, then the values of `environment` or
        // `output`; `api-key` and `base-url` take free text and get no suggestions.
        if (before.empty()) return {"api-key", "base-url", "output", "environment"};
        if (before.size() > 1) return {};
        if (before[0] == "environment") return {"production", "staging"};
        if (before[0] == "output") return OutputFormats();
        return {};
      });
  cmd->SetAction([](cli::Command& self, const cli::Args& args) -> base::Status {
    // Both indexes rely on ExactArgs(2) above.
    const std::string& key = args[0];
    const std::string& value = args[1];
    std::string shown = value;
    // Each branch either fills this or returns, so it is never empty when called below. The edits
    // hold `value` by reference and must run before the action ends.
    std::function<void(config::Config&)> apply;
    if (key == "output") {
      apply = [&value](config::Config& cfg) { cfg.settings.default_output = value; };
    } else if (key == "api-key") {
      // The mode changes along with the key; otherwise a stored OAuth mode would stay in force.
      // The OAuth tokens are left as they are.
      apply = [&value](config::Config& cfg) {
        cfg.auth.mode = config::ModeName(config::AuthMode::kAPIKey);
        cfg.auth.api_key = value;
      };
      shown = config::MaskKey(value);
    } else if (key == "base-url") {
      if (base::Status valid = config::CheckBaseURL(value); !valid) {
        return base::Fail("invalid base URL \"" + base::ShowControls(config::RedactURL(value), base::Tabs::kShow) +
                          "\": " + valid.error().message);
      }
      // Every later request would carry the API key or token in clear text.
      if (config::IsCleartextOffLoopback(value)) {
        return base::Fail("invalid base URL \"" + base::ShowControls(config::RedactURL(value), base::Tabs::kShow) +
                          "\": plain http is allowed only for localhost; use https");
      }
      apply = [&value](config::Config& cfg) { cfg.settings.base_url = value; };
      shown = config::RedactURL(value);
    } else if (key == "environment") {
      if (value != "staging" && value != "production") {
        return base::Fail("unknown environment: " + value + " (use 'production' or 'staging')");
      }
      // No environment is stored, only its address: `environment staging` writes kStagingEndpoint
      // to base_url, so this key and `base-url` overwrite each other and the last one set wins.
      apply = [&value](config::Config& cfg) {
        cfg.settings.base_url =
            std::string(value == "staging" ? config::kStagingEndpoint : config::kProductionEndpoint);
      };
    } else {
      return base::Fail("unknown config key: " + key);
    }
    std::string notice;
    TESSARO_TRY(config::Update(
        [&apply](config::Config& cfg) {
          apply(cfg);
          return base::Ok();
        },
        &notice));
    // Reached only after a successful update, since TESSARO_TRY returns on failure; the notice
    // does not change the result.
    if (!notice.empty()) self.io().err.Write("Warning: " + notice + "\n");
    self.io().out.Write("Set " + key + " = " + shown + "\n");
    return base::Ok();
  });
  return cmd;
}

}  // namespace cmd
