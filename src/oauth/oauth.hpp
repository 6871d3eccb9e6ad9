// The OAuth 2.0 client behind `auth login`: the authorization server's
// metadata, the device authorization grant (RFC 8628), token refresh and
// token revocation (RFC 7009). Requests go through http::Do with no API
// credential; answers are decoded with json::Decode. Requests whose form
// holds a secret (device authorization, token, revocation) follow no
// redirect to another origin; metadata requests none to plain http off
// loopback (http::Redirects).
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "http/transport.hpp"

namespace oauth {

// The client id the program uses when none is stored.
inline constexpr std::string_view kPublicClientID = "tessaro-cli";

// The client as the authorization server knows it. A public client has no
// secret; a secret, when there is one, is sent in the request body.
struct Client {
  std::string id;
  std::string secret;
};

// `id` or, when it is empty, the public client id; `secret` as given.
Client MakeClient(std::string id, std::string secret);

// The endpoints named by the server's metadata. `revocation` may be empty.
struct Endpoints {
  std::string device_authorization;
  std::string token;
  std::string revocation;
};

// Whether the program may talk OAuth to `url`: an https URL, or a plain
// http one whose host is the loopback interface (localhost, 127.0.0.0/8,
// ::1), for local servers and tests.
bool IsAllowedEndpoint(http::Transport& transport, const std::string& url);

// Reads the authorization-server metadata of `base_url` (a trailing slash
// is dropped): /.well-known/oauth-authorization-server first, then
// /.well-known/openid-configuration. Fails with the reason in a few words
// when neither yields a JSON object with a device authorization endpoint
// and a token endpoint, or when an endpoint is not allowed.
base::Result<Endpoints> Discover(http::Transport& transport, std::string_view base_url);

// The device authorization response.
struct DeviceAuthorization {
  std::string device_code;
  std::string user_code;
  std::string verification_uri;
  std::string verification_uri_complete;  // empty when the server gave none
  std::int64_t expires_in = 0;            // seconds the codes are valid
  std::int64_t interval = 5;              // seconds between polls
};

// Asks the device authorization endpoint for a device code and a user code.
base::Result<DeviceAuthorization> StartDeviceAuthorization(http::Transport& transport, const Endpoints& endpoints,
                                                           const Client& client);

// Tokens from the token endpoint. `expires_in` is nullopt when the server
// did not say; `refresh_token` is empty when it sent none.
struct Tokens {
  std::string access_token;
  std::string refresh_token;
  std::optional<std::int64_t> expires_in;
};

// Waits the given number of seconds.
using Wait = std::function<void(std::int64_t seconds)>;

// Polls the token endpoint with the device code until the user has
// approved or refused, waiting `wait` between polls: the server's interval,
// five seconds more after each slow_down. No wait runs past the codes'
// lifetime: when the next poll would come at or after its end, it waits
// out what is left and gives up with the expiry message ("the login code
// expired before it was approved: ..."), polling no more. Refusal, expiry
// and any other error end it with a message for the user.
base::Result<Tokens> AwaitTokens(http::Transport& transport, const Endpoints& endpoints, const Client& client,
                                 const DeviceAuthorization& device, const Wait& wait);

// Why a refresh failed: the server refused the refresh token, or the
// exchange itself failed (network, unreadable answer).
struct RefreshFailure {
  bool refused = false;
  std::string reason;
};

// Exchanges a refresh token for new tokens. When the answer carries no new
// refresh token the old one stays valid, and is returned.
std::optional<Tokens> Refresh(http::Transport& transport, const std::string& token_endpoint, const Client& client,
                              const std::string& refresh_token, RefreshFailure& failure);

// Revokes `token` (of the given type hint) at the revocation endpoint.
base::Status Revoke(http::Transport& transport, const std::string& revocation_endpoint, const Client& client,
                    const std::string& token, std::string_view type_hint);

// `url` without the user information of its authority ("user:password@"),
// for showing it or handing it to another program.
std::string WithoutUserInfo(std::string_view url);

// `t` as RFC 3339 in the local time zone, "Z" when the offset is zero.
std::string Rfc3339Local(std::time_t t);

// Reads an RFC 3339 date-time ("2030-01-01T10:00:00+02:00", fraction of
// seconds allowed, "Z" or an offset required). nullopt when it is not one.
std::optional<std::time_t> ParseRfc3339(std::string_view text);

}  // namespace oauth
