/*
 * Builds the command that reports the stored login: it loads the configuration, chooses the report
 * by auth mode and sends no request to check the credential.
 */
#include "cmd/auth/auth.hpp"
#include "config/config.hpp"

namespace cmd {

std::unique_ptr<cli::Command> newAuthStatusCmd() {
  auto cmd = std::make_unique<cli::Command>("status");
  cmd->SetShort("Show current authentication status");
  cmd->SetAction([](cli::Command& self, const cli::Args&) -> base::Status {
    // Only what is stored counts here; TESSARO_API_KEY is not consulted.
    const config::Config cfg = config::Load();
    base::Writer& out = self.io().out;
    if (config::ModeOf(cfg.auth) == config::AuthMode::kOAuth) {
      out.Write("Auth mode:  OAuth\n");
      // Printed as stored, not compared with the clock; login leaves it empty when the server gave
      // no lifetime.
      out.Write("Expires at: " + cfg.auth.oauth.expires_at + "\n");
      out.Write("Base URL:   " + config::RedactURL(cfg.settings.base_url) + "\n");
      return base::Ok();
    }
    // Compares the stored text itself, so a mode that is neither this nor OAuth ends in the answer
    // below.
    if (cfg.auth.mode == "api_key") {
      out.Write("Auth mode:  API Key\n");
      out.Write("API key:    " + config::MaskKey(cfg.auth.api_key) + "\n");
      out.Write("Base URL:   " + config::RedactURL(cfg.settings.base_url) + "\n");
      return base::Ok();
    }
    out.Write("Not authenticated. Run 'tessaro auth login' to get started.\n");
    return base::Fail(base::SilentError());
  });
  return cmd;
}

}  // namespace cmd
