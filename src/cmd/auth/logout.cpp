#include <chrono>
#include <string>

#include "base/text.hpp"
#include "cmd/auth/auth.hpp"
#include "config/config.hpp"
#include "http/deadline.hpp"
#include "http/transport.hpp"
#include "oauth/oauth.hpp"

namespace cmd {
namespace {

// The time the authorization server gets to take back a login, all its
// requests together: logging out must not hang on a server that does not
// answer.
constexpr std::chrono::seconds kRevocationLimit{10};

// Revokes the tokens of `login` at the authorization server of `base_url`
// when it has a revocation endpoint: the refresh token first, which ends
// the login for good, then the access token. Returns the reason of the
// first failure, or an empty text when all went well or there was nothing
// to revoke.
std::string RevokeTokens(handlers::Session& session, const config::AuthConfig& login, const std::string& base_url) {
  const config::OAuthConfig& stored = login.oauth;
  if (stored.refresh_token.empty() && stored.access_token.empty()) return {};
  auto curl = session.OpenTransport();
  if (!curl) return curl.error().message;
  http::DeadlineTransport transport(**curl, kRevocationLimit);
  auto endpoints = oauth::Discover(transport, base_url);
  if (!endpoints) return endpoints.error().message;
  if (endpoints->revocation.empty()) return {};
  const oauth::Client client = oauth::MakeClient(stored.client_id, stored.client_secret);
  const std::pair<const std::string*, const char*> tokens[] = {{&stored.refresh_token, "refresh_token"},
                                                               {&stored.access_token, "access_token"}};
  for (const auto& [token, hint] : tokens) {
    if (token->empty()) continue;
    if (base::Status revoked = oauth::Revoke(transport, endpoints->revocation, client, *token, hint); !revoked) {
      return revoked.error().message;
    }
  }
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> newAuthLogoutCmd(handlers::Session& session) {
  auto cmd = std::make_unique<cli::Command>("logout");
  cmd->SetShort("Clear stored credentials");
  cmd->SetAction([&session](cli::Command& self, const cli::Args&) -> base::Status {
    // The credentials leave the file first, under the lock, whatever then
    // becomes of the revocation: an interrupted or hanging server leaves
    // nothing behind.
    config::Config before;
    const base::Status cleared = config::Update([&before](config::Config& cfg) {
      before = cfg;
      cfg.auth = config::AuthConfig{};
      return base::Ok();
    });
    if (cleared) {
      self.io().out.Write("Logged out. Credentials cleared.\n");
      self.io().out.Flush();
    } else {
      // The file keeps the login; the server may still end it.
      before = config::Load();
    }
    const std::string failure = RevokeTokens(session, before.auth, before.settings.base_url);
    if (!failure.empty()) {
      self.io().err.Write(
          "Warning: could not revoke the login at the authorization server: " + base::ShowControls(failure) + "\n");
    }
    return cleared;
  });
  return cmd;
}

}  // namespace cmd
