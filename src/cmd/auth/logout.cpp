#include <string>

#include "base/text.hpp"
#include "cmd/auth/auth.hpp"
#include "config/config.hpp"
#include "http/transport.hpp"
#include "oauth/oauth.hpp"

namespace cmd {
namespace {

// Revokes the stored tokens at the authorization server when it has a
// revocation endpoint: the refresh token first, which ends the login for
// good, then the access token. Returns the reason of the first failure, or
// an empty text when all went well or there was nothing to revoke.
std::string RevokeTokens(const config::Config& cfg) {
  const config::OAuthConfig& stored = cfg.auth.oauth;
  if (stored.refresh_token.empty() && stored.access_token.empty()) return {};
  auto transport = http::NewCurlTransport();
  if (!transport) return transport.error().message;
  auto endpoints = oauth::Discover(**transport, cfg.settings.base_url);
  if (!endpoints) return endpoints.error().message;
  if (endpoints->revocation.empty()) return {};
  const oauth::Client client = oauth::MakeClient(stored.client_id, stored.client_secret);
  const std::pair<const std::string*, const char*> tokens[] = {{&stored.refresh_token, "refresh_token"},
                                                               {&stored.access_token, "access_token"}};
  for (const auto& [token, hint] : tokens) {
    if (token->empty()) continue;
    if (base::Status revoked = oauth::Revoke(**transport, endpoints->revocation, client, *token, hint); !revoked) {
      return revoked.error().message;
    }
  }
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> newAuthLogoutCmd() {
  auto cmd = std::make_unique<cli::Command>("logout");
  cmd->SetShort("Clear stored credentials");
  cmd->SetAction([](cli::Command& self, const cli::Args&) -> base::Status {
    // The local logout happens whatever the server says.
    const std::string failure = RevokeTokens(config::Load());
    if (!failure.empty()) {
      self.io().err.Write(
          "Warning: could not revoke the login at the authorization server: " + base::ShowControls(failure) + "\n");
    }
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
