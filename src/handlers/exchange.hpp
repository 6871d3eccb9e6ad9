// The one road every API request takes: the request is sent, its answer
// classified, tried again where the retry policy says so, and handed back
// as an answer or a typed error; an error answer is shown here and nowhere
// else.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "handlers/request.hpp"
#include "handlers/session.hpp"
#include "http/headers.hpp"
#include "http/request.hpp"
#include "http/transport.hpp"

namespace handlers {

// How hard a request is tried again.
enum class Retries {
  // A single request: only when the server asks for it, with a 429 or 503
  // that carries Retry-After.
  kWhenAsked,
  // Paging and the webhook listener: 429, 502, 503, 504 and dropped
  // connections, after Retry-After or a growing pause.
  kPersistent,
};

// Tries after the first, at most, unless a policy says otherwise.
inline constexpr int kMaxRetries = 3;
// The longest pause between two tries, in seconds.
inline constexpr int kMaxRetryWait = 30;

struct RetryPolicy {
  Retries strength = Retries::kWhenAsked;
  int max_retries = kMaxRetries;      // -1: no end
  std::int64_t first_pause_ms = 500;  // without Retry-After, doubled each time
};

// One try's outcome as the policy sees it.
struct TryOutcome {
  int status = 0;                            // 0: no answer
  bool timed_out = false;                    // the request's time ran out
  const std::string* retry_after = nullptr;  // the answer's Retry-After
};

// The pause before trying again after try `attempt` (from 0), or nullopt
// when it is not tried again. A method other than GET and HEAD is tried
// again only when the request carries an Idempotency-Key header
// (`idempotent`). `now` reads a Retry-After date.
std::optional<std::chrono::milliseconds> RetryPause(const RetryPolicy& policy, std::string_view method, bool idempotent,
                                                    const TryOutcome& outcome, int attempt, std::int64_t now);

// Whether the policy could try a request again at all: it allows a retry
// and the method (or its Idempotency-Key) lets the request be sent twice.
bool MayRetry(const RetryPolicy& policy, std::string_view method, bool idempotent);

// The seconds a Retry-After value asks to wait (a number of seconds or an
// HTTP date, against `now`), at most kMaxRetryWait; -1 when it is neither.
int RetryAfterSeconds(std::string_view value, std::int64_t now);

// Whether `headers` hold an Idempotency-Key.
bool HasIdempotencyKey(const std::vector<http::Header>& headers);

// The typed error an answer of status 400 or more stands for: "HTTP
// <status>", kind kHTTP, the status, and the code, message (as `detail`),
// request id and parameter of the API's error object. Without a request id
// in the body, the X-Request-Id header's is taken.
base::Error AnswerError(const http::Response& answer, std::string_view body);

// One API request as a command asks for it.
struct APIRequest {
  std::string method = "GET";
  std::string target;                 // path and query, after the base URL
  std::string body;                   // empty: no body
  std::vector<http::Header> headers;  // after the fixed headers
  http::BodySink* sink = nullptr;     // takes a final answer's body
};

// The requests of one command: the transport, limits, credential and trace
// are set up once (Open), then each request goes through Send, or, for
// paging, through Prepare and the pipeline.
class Exchange {
 public:
  Exchange(Session& session, bool agent, std::string api_key, RetryPolicy policy,
           ProgressReport::Counting counting = ProgressReport::Counting::kBytes);
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  // Reads the limits, opens the transport and finds the credential, an
  // expiring OAuth login renewed first when `renew` is set.
  base::Status Open(bool renew = true);

  // The call of `request`, with the credential, limits, trace and progress.
  http::Call MakeCall(const APIRequest& request);

  // Sends `request` and tries it again as the policy allows. Returns the
  // final answer of any status, or the request's error (kind kNetwork).
  base::Result<http::Response> Send(const APIRequest& request);

  // The one place an answer of status 400 or more is shown: in agent mode
  // its body goes to standard output (unless `copied`: it went there while
  // it arrived), otherwise "Error: HTTP <status>" and the body, its control
  // characters shown on a terminal, go to standard error. Returns the
  // answer's typed error (AnswerError of `body`).
  base::Error Refuse(const http::Response& answer, std::string_view body, bool copied = false);

  Session& session() { return session_; }
  bool agent() const { return agent_; }
  const RetryPolicy& policy() const { return policy_; }
  const http::Limits& limits() const { return limits_; }
  http::Transport& transport() { return *transport_; }
  const std::shared_ptr<http::Transport>& shared_transport() const { return transport_; }
  ProgressReport& progress() { return progress_; }

 private:
  Session& session_;
  bool agent_;
  std::string api_key_;
  RetryPolicy policy_;
  http::Limits limits_;
  std::optional<http::Trace> trace_;  // outlives the exchanges that write to it
  ProgressReport progress_;           // as does the progress they report to
  std::shared_ptr<http::Transport> transport_;
  http::Credential credential_;
};

}  // namespace handlers
