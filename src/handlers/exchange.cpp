/*
 * Carries one API request from its options to an answer, trying again where the policy allows.
 * Open must succeed first: it sets the limits, transport, credential and trace that MakeCall
 * copies or points to for each call. Send then loops over http::Do and lets RetryPause decide
 * after each answer whether to wait or to hand it back. An answer the caller treats as a failure
 * goes through Refuse, which prints it and gives the matching base::Error.
 */
#include "handlers/exchange.hpp"

#include <algorithm>
#include <ctime>

#include "base/text.hpp"
#include "output/agent_error.hpp"
#include "output/format.hpp"

namespace handlers {

namespace {

// PUT and DELETE are left out, though HTTP counts them as idempotent: here they need an
// Idempotency-Key to be sent again.
bool IsIdempotentMethod(std::string_view method) { return method == "GET" || method == "HEAD"; }

// The statuses a persistent policy tries again.
bool IsBusyStatus(int status) { return status == 429 || status == 502 || status == 503 || status == 504; }

// A body sink that leaves the answers a retry may replace to the response,
// so that nothing of them is copied before the policy has decided.
class RetryAwareSink final : public http::BodySink {
 public:
  explicit RetryAwareSink(http::BodySink& inner) : inner_(inner) {}
  bool Takes(int status) const override { return status != 429 && status != 503 && inner_.Takes(status); }
  bool Holds() const override { return inner_.Holds(); }
  void Begin(std::int64_t length) override { inner_.Begin(length); }
  bool Append(std::string_view data) override { return inner_.Append(data); }

 private:
  // Not owned: the inner sink must outlive this wrapper.
  http::BodySink& inner_;
};

}  // namespace

// Gives -1 for an empty or unreadable value and 0 for a date already past. RetryPause relies on
// the difference: 0 means try again at once, -1 means the server named no time.
int RetryAfterSeconds(std::string_view value, std::int64_t now) {
  while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
  if (value.empty()) return -1;
  if (std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    // At most six digits reach std::stoi, so it cannot overflow an int and throw.
    if (value.size() > 6) return kMaxRetryWait;
    return std::min(std::stoi(std::string(value)), kMaxRetryWait);
  }
  // An HTTP date: "Sun, 06 Nov 1994 08:49:37 GMT".
  std::tm tm{};
  const std::string text(value);
  const char* end = ::strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
  if (end == nullptr || *end != '\0') return -1;
  // timegm reads the fields as UTC, as GMT requires; mktime would shift them by the local time
  // zone.
  const std::int64_t at = static_cast<std::int64_t>(::timegm(&tm));
  if (at <= now) return 0;
  // The minimum is taken in 64 bits, so a date far ahead is cut before it is narrowed to int.
  return static_cast<int>(std::min<std::int64_t>(at - now, kMaxRetryWait));
}

// A negative max_retries means no limit: it passes here, and RetryPause skips its count check for
// it.
bool MayRetry(const RetryPolicy& policy, std::string_view method, bool idempotent) {
  // A request that changes something is sent again only when the server
  // can tell the second one from a new request.
  return policy.max_retries != 0 && (IsIdempotentMethod(method) || idempotent);
}

std::optional<std::chrono::milliseconds> RetryPause(const RetryPolicy& policy, std::string_view method, bool idempotent,
                                                    const TryOutcome& outcome, int attempt, std::int64_t now) {
  // `attempt` counts from 0, so max_retries = 2 allows a pause after attempts 0 and 1, three sends
  // in all.
  if (policy.max_retries >= 0 && attempt >= policy.max_retries) return std::nullopt;
  if (!MayRetry(policy, method, idempotent)) return std::nullopt;
  const int asked = outcome.retry_after != nullptr ? RetryAfterSeconds(*outcome.retry_after, now) : -1;
  // This policy never makes up a pause of its own: without a readable Retry-After on a 429 or 503
  // the answer stands.
  if (policy.strength == Retries::kWhenAsked) {
    if ((outcome.status != 429 && outcome.status != 503) || asked < 0) return std::nullopt;
    return std::chrono::milliseconds(std::int64_t{asked} * 1000);
  }
  if (outcome.status == 0) {
    // The request's time is up: asking again would only start the clock anew.
    if (outcome.timed_out) return std::nullopt;
  } else if (!IsBusyStatus(outcome.status)) {
    return std::nullopt;
  }
  if (asked >= 0) return std::chrono::milliseconds(std::int64_t{asked} * 1000);
  // The first pause, then twice as long each time, up to the longest wait.
  const std::int64_t cap = std::max<std::int64_t>(std::int64_t{kMaxRetryWait} * 1000, policy.first_pause_ms);
  std::int64_t pause = policy.first_pause_ms;
  // With a first pause of 500 ms, attempts 0, 1 and 2 give 500, 1000 and 2000, if the cap allows.
  // Stopping at the cap also keeps the doubling from overflowing when retries have no limit.
  for (int i = 0; i < attempt && pause < cap; ++i) pause *= 2;
  return std::chrono::milliseconds(std::min(pause, cap));
}

// Only the header's presence counts, in any letter case; its value is not looked at.
bool HasIdempotencyKey(const std::vector<http::Header>& headers) {
  return std::any_of(headers.begin(), headers.end(),
                     [](const http::Header& h) { return http::EqualFold(h.name, "Idempotency-Key"); });
}

base::Error AnswerError(const http::Response& answer, std::string_view body) {
  const output::AgentError parsed = output::AgentErrorFromAnswer(answer.status, body);
  base::Error error;
  error.message = "HTTP " + std::to_string(answer.status);
  error.kind = base::ErrorKind::kHTTP;
  error.status = answer.status;
  error.code = parsed.code;
  // Drops the leading status and the two characters after it: "HTTP 404" has 8, so the detail
  // starts at index 10. A message with nothing beyond that leaves the detail unset.
  if (parsed.message.size() > error.message.size() + 2) error.detail = parsed.message.substr(error.message.size() + 2);
  error.request_id = parsed.request_id;
  // An id found in the body wins; the header only fills the gap.
  if (error.request_id.empty()) {
    if (const std::string* id = answer.headers.Get("X-Request-Id")) error.request_id = *id;
  }
  error.param = parsed.param;
  return error;
}

Exchange::Exchange(Session& session, bool agent, std::string api_key, RetryPolicy policy,
                   ProgressReport::Counting counting)
    : session_(session),
      agent_(agent),
      api_key_(std::move(api_key)),
      policy_(policy),
      progress_(session.io(), agent, counting) {}

base::Status Exchange::Open(bool renew) {
  auto limits = session_.Limits();
  if (!limits) return base::Fail(limits.error());
  limits_ = *limits;
  // Whatever was printed so far is on the screen before the wait begins.
  session_.io().out.Flush();
  auto transport = session_.OpenTransport();
  if (!transport)
    return base::Fail(base::Error{"request failed: " + transport.error().message}.As(base::ErrorKind::kNetwork));
  transport_ = std::shared_ptr<http::Transport>(std::move(*transport));
  // Renewing takes the transport, which is why that is opened first, and it can fail. The other
  // branch gets no transport, so a dry run cannot renew a login.
  if (renew) {
    auto credential = CredentialFor(session_, api_key_, *transport_);
    if (!credential) return base::Fail(credential.error());
    credential_ = std::move(*credential);
  } else {
    credential_ = CredentialFor(session_, api_key_);
  }
  if (session_.TraceRequested()) trace_.emplace(session_.io().err);
  return base::Ok();
}

http::Call Exchange::MakeCall(const APIRequest& request) {
  const config::Config& cfg = session_.Config();
  http::Call call;
  call.method = request.method;
  call.url = JoinURL(cfg.settings.base_url, request.target);
  call.limits = limits_;
  call.body = request.body;
  call.header_params = request.headers;
  call.base_url = cfg.settings.base_url;
  call.credential = credential_;
  call.body_sink = request.sink;
  // Points into this Exchange, so the call must not outlive it.
  call.trace = trace_ ? &*trace_ : nullptr;
  call.progress = progress_.hook();
  return call;
}

base::Result<http::Response> Exchange::Send(const APIRequest& request) {
  const bool idempotent = HasIdempotencyKey(request.headers);
  std::optional<RetryAwareSink> guarded;
  APIRequest sent = request;
  // An answer the policy may try again is not copied while it arrives.
  if (request.sink != nullptr && MayRetry(policy_, request.method, idempotent)) {
    // `guarded` is declared outside this block because sent.sink points to it through every
    // attempt.
    guarded.emplace(*request.sink);
    sent.sink = &*guarded;
  }
  // The loop has no bound of its own; it ends when RetryPause gives nullopt or the transport
  // fails. A last 429 is therefore returned as an answer, not as an error.
  for (int attempt = 0;; ++attempt) {
    auto answer = http::Do(*transport_, MakeCall(sent));
    if (!answer) return base::Fail(answer.error().As(base::ErrorKind::kNetwork));
    // retry_after points into this answer's headers, so the outcome is only good within this pass.
    const TryOutcome outcome{answer->status, false, answer->headers.Get("Retry-After")};
    auto pause = RetryPause(policy_, request.method, idempotent, outcome, attempt, session_.clock().Now());
    // Tests whether there is a pause, not its length: a pause of 0 ms still leads to another try.
    if (!pause) return answer;
    session_.clock().Sleep(*pause);
  }
}

// `copied` matters only in agent mode, where it keeps a body already written out from being
// printed twice.
base::Error Exchange::Refuse(const http::Response& answer, std::string_view body, bool copied) {
  base::IOStreams& io = session_.io();
  if (agent_) {
    if (!copied) output::PrintRaw(body, io.out);
  } else {
    // The body is the server's text: on a terminal its control characters
    // are shown, not obeyed.
    const std::string text(body);
    output::PrintError(
        "HTTP " + std::to_string(answer.status) + "\n" + (io.stderr_is_tty ? base::ShowControls(text) : text), io.err);
  }
  return AnswerError(answer, body);
}

}  // namespace handlers
