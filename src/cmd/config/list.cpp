/*
 * Prints the stored settings one per line, with the API key masked and the base URL redacted.
 */
#include "cmd/config/config_cmd.hpp"
#include "config/config.hpp"

namespace cmd {

std::unique_ptr<cli::Command> newConfigListCmd() {
  auto cmd = std::make_unique<cli::Command>("list");
  cmd->SetShort("Show current configuration");
  cmd->SetAction([](cli::Command& self, const cli::Args&) -> base::Status {
    // The stored values only: neither TESSARO_API_KEY nor the OAuth tokens.
    const config::Config cfg = config::Load();
    base::Writer& out = self.io().out;
    out.Write("Auth mode:      " + cfg.auth.mode + "\n");
    // Depends on the key, not on the mode: an OAuth login leaves an earlier key in place, so this
    // line can appear under an OAuth mode. Without a key the line is dropped.
    if (!cfg.auth.api_key.empty()) out.Write("API key:        " + config::MaskKey(cfg.auth.api_key) + "\n");
    out.Write("Base URL:       " + config::RedactURL(cfg.settings.base_url) + "\n");
    out.Write("Default output: " + cfg.settings.default_output + "\n");
    if (!cfg.settings.merchant_id.empty()) out.Write("Merchant ID:    " + cfg.settings.merchant_id + "\n");
    return base::Ok();
  });
  return cmd;
}

}  // namespace cmd
