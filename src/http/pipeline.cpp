// The pipeline every transport has unless it brings its own: requests sent
// one at a time through Send, each when it is waited for.
#include <map>
#include <utility>

#include "http/transport.hpp"

namespace http {

namespace {

class SequentialPipeline final : public Pipeline {
 public:
  explicit SequentialPipeline(Transport& transport) : transport_(transport) {}

  std::size_t Start(WireRequest request) override {
    request.body_sink = nullptr;
    const std::size_t id = next_id_++;
    waiting_.emplace(id, std::move(request));
    return id;
  }

  SendResult Wait(std::size_t id) override {
    auto found = waiting_.find(id);
    if (found == waiting_.end()) {
      SendResult unknown;
      unknown.reason = "no such request";
      return unknown;
    }
    SendResult result = transport_.Send(found->second);
    waiting_.erase(found);
    return result;
  }

 private:
  Transport& transport_;
  std::size_t next_id_ = 0;
  std::map<std::size_t, WireRequest> waiting_;
};

}  // namespace

std::unique_ptr<Pipeline> Transport::OpenPipeline() { return std::make_unique<SequentialPipeline>(*this); }

}  // namespace http
