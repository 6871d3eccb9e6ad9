/*
 * Puts one fixed deadline over another transport: Send passes a request on with at most the time
 * that is left.
 */
#include "http/deadline.hpp"

#include <cstdint>
#include <utility>

namespace http {

DeadlineTransport::DeadlineTransport(Transport& inner, std::chrono::seconds limit,
                                     std::function<Clock::time_point()> now)
    : inner_(inner),
      now_(std::move(now)),
      deadline_(now_() + limit),
      reason_("no answer within " + std::to_string(limit.count()) + " s") {}

SendResult DeadlineTransport::Send(const WireRequest& request) {
  // Truncates to whole milliseconds, so 0.9 ms left counts as none.
  const std::int64_t left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - now_()).count();
  if (left <= 0) return SendResult{std::nullopt, SendFailure::kNoAnswer, reason_};
  // The request's own limit stays when it is the shorter one, and so does
  // its message.
  if (request.timeout_ms > 0 && request.timeout_ms <= left) return inner_.Send(request);
  WireRequest bounded = request;
  bounded.timeout_ms = left;
  SendResult result = inner_.Send(bounded);
  // Complete words a timed_out result with the request's own limit in seconds, so clearing the
  // flag lets this reason through instead.
  if (result.timed_out) {
    result.timed_out = false;
    result.reason = reason_;
  }
  return result;
}

}  // namespace http
