// One time limit shared by every exchange sent through a transport.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "http/transport.hpp"

namespace http {

// Sends through `inner` with one deadline for all its exchanges, `limit`
// after it was made: each exchange may take only what is left of the
// time, and none starts once the time is up. An exchange the deadline
// ends fails with the reason "no answer within N s". URLs are parsed by
// `inner`, which must outlive this transport. `now` is the clock.
class DeadlineTransport final : public Transport {
 public:
  using Clock = std::chrono::steady_clock;
  DeadlineTransport(Transport& inner, std::chrono::seconds limit,
                    std::function<Clock::time_point()> now = [] { return Clock::now(); });

  base::Result<Origin> ParseOrigin(const std::string& url) override { return inner_.ParseOrigin(url); }
  base::Result<std::string> Resolve(const std::string& base, const std::string& reference) override {
    return inner_.Resolve(base, reference);
  }
  SendResult Send(const WireRequest& request) override;

 private:
  Transport& inner_;
  std::function<Clock::time_point()> now_;
  Clock::time_point deadline_;
  std::string reason_;
};

}  // namespace http
