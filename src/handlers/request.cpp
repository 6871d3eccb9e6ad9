#include "handlers/request.hpp"

#include <cstdlib>
#include <ctime>
#include <optional>

#include "http/request.hpp"
#include "oauth/oauth.hpp"

namespace handlers {

namespace {

const cli::Flag* RootFlag(const cli::Command& cmd, std::string_view name) {
  return cmd.Root().PersistentFlags().Lookup(name);
}

bool RootBool(const cli::Command& cmd, std::string_view name) {
  const cli::Flag* f = RootFlag(cmd, name);
  return f != nullptr && f->kind() == cli::FlagKind::kBool && f->bool_value();
}

}  // namespace

output::GlobalOptions ReadGlobalOptions(const cli::Command& cmd) {
  output::GlobalOptions opts;
  opts.agent = RootBool(cmd, "agent");
  opts.json = RootBool(cmd, "json");
  opts.table = RootBool(cmd, "table");
  if (const cli::Flag* f = RootFlag(cmd, "output"); f != nullptr && f->kind() == cli::FlagKind::kString) {
    opts.output_given = f->changed();
    opts.output = f->string_value();
  }
  return opts;
}

bool NeedsRefresh(const config::Config& cfg, std::time_t now) {
  const config::OAuthConfig& stored = cfg.auth.oauth;
  if (cfg.auth.mode != "oauth" || stored.refresh_token.empty()) return false;
  if (stored.access_token.empty()) return true;
  // No expiry stored: the server gave none, and the token is used as it is.
  if (stored.expires_at.empty()) return false;
  // An expiry that cannot be read is treated as past.
  const std::optional<std::time_t> expires = oauth::ParseRfc3339(stored.expires_at);
  return !expires || *expires - now < kRefreshMargin;
}

http::Credential CredentialFor(const cli::Command& cmd, const config::Config& cfg) {
  http::Credential credential;
  if (const cli::Flag* f = RootFlag(cmd, "api-key"); f != nullptr && f->kind() == cli::FlagKind::kString) {
    credential.api_key = f->string_value();
  }
  if (credential.api_key.empty()) credential.api_key = config::ResolveAPIKey(cfg);
  credential.access_token = cfg.auth.oauth.access_token;
  return credential;
}

base::Result<http::Credential> CredentialFor(const cli::Command& cmd, const config::Config& cfg,
                                             http::Transport& transport) {
  http::Credential credential = CredentialFor(cmd, cfg);
  if (!credential.api_key.empty() || !NeedsRefresh(cfg, std::time(nullptr))) return credential;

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
      tokens->expires_in ? oauth::Rfc3339Local(std::time(nullptr) + static_cast<std::time_t>(*tokens->expires_in))
                         : std::string();
  TESSARO_TRY(config::Update([&tokens, &expires_at](config::Config& latest) {
    latest.auth.oauth.access_token = tokens->access_token;
    latest.auth.oauth.refresh_token = tokens->refresh_token;
    latest.auth.oauth.expires_at = expires_at;
    return base::Ok();
  }));
  credential.access_token = tokens->access_token;
  return credential;
}

base::Result<http::Call> MakeAPICall(const config::Config& cfg, const std::string& method, const std::string& path,
                                     const std::string& body, std::vector<http::Header> header_params) {
  auto limits = http::LimitsFromEnvironment();
  if (!limits) return base::Fail(limits.error());
  http::Call call;
  call.method = method;
  call.url = JoinURL(cfg.settings.base_url, path);
  call.limits = *limits;
  call.body = body;
  call.header_params = std::move(header_params);
  call.base_url = cfg.settings.base_url;
  return call;
}

bool TraceRequested() {
  const char* debug = std::getenv("TESSARO_DEBUG");
  return debug != nullptr && *debug != '\0' && std::string_view(debug) != "0";
}

base::Result<http::Response> SendAPIRequest(const cli::Command& cmd, const config::Config& cfg,
                                            const std::string& method, const std::string& path, const std::string& body,
                                            std::vector<http::Header> header_params, http::BodySink* body_sink) {
  auto call = MakeAPICall(cfg, method, path, body, std::move(header_params));
  if (!call) return base::Fail(call.error());
  call->body_sink = body_sink;
  // Whatever was printed so far is on the screen before the wait begins.
  cmd.io().out.Flush();
  auto transport = http::NewCurlTransport();
  if (!transport) return base::Fail("request failed: " + transport.error().message);
  auto credential = CredentialFor(cmd, cfg, **transport);
  if (!credential) return base::Fail(credential.error());
  call->credential = std::move(*credential);
  std::optional<http::Trace> trace;
  if (TraceRequested()) {
    trace.emplace(cmd.io().err);
    call->trace = &*trace;
  }
  ProgressReport progress(cmd.io(), ReadGlobalOptions(cmd).agent, ProgressReport::Counting::kBytes);
  call->progress = progress.hook();
  return http::Do(**transport, *call);
}

bool CopyingSink::Append(std::string_view data) {
  if (data.empty()) return true;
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
