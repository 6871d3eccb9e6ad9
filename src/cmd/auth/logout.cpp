#include "cmd/auth/auth.hpp"
#include "config/config.hpp"

namespace cmd {

std::unique_ptr<cli::Command> newAuthLogoutCmd() {
  auto cmd = std::make_unique<cli::Command>("logout");
  cmd->SetShort("Clear stored credentials");
  cmd->SetAction([](cli::Command& self, const cli::Args&) -> base::Status {
    TESSARO_TRY(config::Update([](config::Config& cfg) {
      cfg.auth = config::AuthConfig{};
      return base::Ok();
    }));
    self.io().out.Write("Logged out. Credentials cleared.\n");
    return base::Ok();
  });
  return cmd;
}

}  // namespace cmd
