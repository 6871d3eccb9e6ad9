/*
 * Settles which credential a request carries, then gives the helpers that pass an answer's body
 * on, show progress and join URLs. With an API key the stored login is left alone; without one, a
 * login due for renewal is exchanged for new tokens, which are saved to the configuration before
 * the caller gets them.
 */
#include "handlers/request.hpp"

#include <ctime>
#include <optional>

#include "http/request.hpp"
#include "oauth/oauth.hpp"

namespace handlers {

bool NeedsRefresh(const config::Config& cfg, std::time_t now) {
  const config::OAuthConfig& stored = cfg.auth.oauth;
  // Without a refresh token nothing can be renewed, so even an expired access token is left as it
  // is.
  if (config::ModeOf(cfg.auth) != config::AuthMode::kOAuth || stored.refresh_token.empty()) return false;
  if (stored.access_token.empty()) return true;
  // No expiry stored: the server gave none, and the token is used as it is.
  if (stored.expires_at.empty()) return false;
  // An expiry that cannot be read is treated as past.
  const std::optional<std::time_t> expires = oauth::ParseRfc3339(stored.expires_at);
  // Exactly kRefreshMargin seconds left still counts as fresh; one second less asks for a renewal.
  return !expires || *expires - now < kRefreshMargin;
}

// Sends nothing and checks no expiry: the access token may be empty or out of date. A key passed
// in goes before the session's own.
http::Credential CredentialFor(Session& session, std::string_view api_key) {
  http::Credential credential;
  credential.api_key = api_key.empty() ? session.ResolvedAPIKey() : std::string(api_key);
  credential.access_token = session.Config().auth.oauth.access_token;
  return credential;
}

base::Result<http::Credential> CredentialFor(Session& session, std::string_view api_key, http::Transport& transport) {
  http::Credential credential = CredentialFor(session, api_key);
  const config::Config& cfg = session.Config();
  // Read once, before the renewal's requests, and used again for the new expiry: at 1000 with a
  // lifetime of 3600 it stores 4600, however long the answer took, so the expiry errs early.
  const std::int64_t now = session.clock().Now();
  if (!credential.api_key.empty() || !NeedsRefresh(cfg, static_cast<std::time_t>(now))) return credential;

  const std::string expired = "your login has expired: run 'tessaro auth login'";
  auto endpoints = oauth::Discover(transport, cfg.settings.base_url);
  if (!endpoints) return base::Fail(expired + " (renewing it failed: " + endpoints.error().message + ")");
  const oauth::Client client = oauth::MakeClient(cfg.auth.oauth.client_id, cfg.auth.oauth.client_secret);
  oauth::RefreshFailure failure;
  auto tokens = oauth::Refresh(transport, endpoints->token, client, cfg.auth.oauth.refresh_token, failure);
  if (!tokens) {
    if (failure.refused) return base::Fail(expired);
    return base::Fail(expired + " (renewing it failed: " + failure.reason + ")");
  }
  // The file is read again, under the lock, so that only the tokens change in it.
  const std::string expires_at =
      tokens->expires_in
          ? oauth::Rfc3339Local(static_cast<std::time_t>(now) + static_cast<std::time_t>(*tokens->expires_in))
          : std::string();
  // When saving fails the call fails too, and the new tokens are not handed out.
  TESSARO_TRY(config::Update([&tokens, &expires_at](config::Config& latest) {
    latest.auth.oauth.access_token = tokens->access_token;
    latest.auth.oauth.refresh_token = tokens->refresh_token;
    latest.auth.oauth.expires_at = expires_at;
    return base::Ok();
  }));
  // The credential was filled before the renewal and still holds the old token.
  credential.access_token = tokens->access_token;
  return credential;
}

bool CopyingSink::Append(std::string_view data) {
  // data.back() below needs at least one byte.
  if (data.empty()) return true;
  // Only the start of the body is kept, while all of it is written: with 10 bytes of room left, a
  // piece of 25 adds its first 10.
  if (kept_.size() < kKeptBytes) kept_.append(data.substr(0, kKeptBytes - kept_.size()));
  out_.Write(data);
  wrote_ = true;
  last_ = data.back();
  return !failed();
}

void CopyingSink::Finish() {
  if (wrote_ && last_ != '\n') out_.Write("\n");
}

ProgressReport::ProgressReport(base::IOStreams& io, bool agent, Counting counting)
    : line_(agent ? nullptr : io.progress), counting_(counting) {
  if (line_ != nullptr) line_->Begin();
}

ProgressReport::~ProgressReport() {
  if (line_ != nullptr) line_->End();
}

void ProgressReport::Transferred(std::int64_t received, std::int64_t expected) {
  // Byte counts would overwrite the record counts that Records() shows.
  if (counting_ == Counting::kRecords) {
    line_->Tick();
    return;
  }
  base::ProgressCounts counts;
  counts.bytes = true;
  counts.done = received;
  counts.total = expected > 0 ? expected : -1;
  line_->Update(counts);
}

void ProgressReport::Records(std::int64_t done, std::int64_t total, std::int64_t pages) {
  if (line_ == nullptr) return;
  base::ProgressCounts counts;
  counts.done = done;
  counts.total = total;
  counts.pages = pages;
  line_->Update(counts);
}

std::string JoinURL(std::string_view base_url, std::string_view path) {
  // The slashes of "scheme://" stay, even when nothing follows them.
  const std::size_t scheme_end = base_url.find("://");
  const std::size_t keep = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
  while (base_url.size() > keep && base_url.back() == '/') base_url.remove_suffix(1);
  std::string url(base_url);
  url.append(path);
  return url;
}

}  // namespace handlers
