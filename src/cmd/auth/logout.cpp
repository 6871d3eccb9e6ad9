#include "cmd/auth/auth.hpp"
#include "config/config.hpp"

namespace cmd {

std::unique_ptr<cli::Command> newAuthLogoutCmd() {
  auto cmd = std::make_unique<cli::Command>("logout");
  cmd->SetShort("Clear stored credentials");
  cmd->SetAction([](cli::Command& self, const cli::Args&) -> base::Status {
    config::Config cfg = config::Load();
    cfg.auth = config::AuthConfig{};
    if (base::Status saved = config::Save(cfg); !saved) {
      return base::Fail(saved.error().Wrap("failed to save config"));
    }
    self.io().out.Write("Logged out. Credentials cleared.\n");
    return base::Ok();
  });
  return cmd;
}

}  // namespace cmd
