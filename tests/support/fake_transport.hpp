// The transport of the unit tests: it records what is sent and answers from
// a script, without a network. Its URL parsing is just enough for
// "scheme://[user@]host[:port]/..." and "[v6-address]" hosts.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "http/transport.hpp"

namespace testing_support {

// A test queues its answers with Answer or Fail, runs the code, then looks at `sent`. Answers are
// used in the order queued, one for each Send, whatever the request asks for.
class FakeTransport final : public http::Transport {
 public:
  std::vector<http::WireRequest> sent;
  std::deque<http::SendResult> answers;

  void Answer(int status, std::vector<http::Header> headers = {}, std::string body = "") {
    http::Response r;
    r.status = status;
    for (auto& h : headers) r.headers.Set(h.name, h.value);
    r.body = std::move(body);
    // The failure kind only fills its place here; the response being set is what marks an answer.
    answers.push_back(http::SendResult{std::move(r), http::SendFailure::kNoAnswer, "", false});
  }
  void Answer(int status, std::string body) { Answer(status, {}, std::move(body)); }
  void Fail(http::SendFailure kind, std::string reason, bool timed_out = false) {
    answers.push_back(http::SendResult{std::nullopt, kind, std::move(reason), timed_out});
  }

  base::Result<http::Origin> ParseOrigin(const std::string& url) override {
    const std::size_t sep = url.find("://");
    if (sep == std::string::npos || sep == 0) return base::Fail("bad URL");
    http::Origin o{url.substr(0, sep), "", 0};
    const std::size_t start = sep + 3;
    // The authority ends at the first slash, question mark or hash, so an @ or a colon in the path
    // or query is not taken for a user or a port.
    const std::size_t end = url.find_first_of("/?#", start);
    std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (std::size_t at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
    std::size_t colon = authority.find(':');
    if (authority.starts_with('[')) {
      const std::size_t close = authority.find(']');
      // The first colon of a v6 host lies inside the brackets, so the port's colon is looked for
      // again from the closing one. The host keeps its brackets.
      colon = authority.find(':', close);
      o.host = authority.substr(0, close + 1);
    } else {
      o.host = authority.substr(0, colon);
    }
    // Without a colon the port is 443 for https and 80 for any other scheme. A port that is given
    // has to be digits, since std::stoi throws on other text.
    o.port = colon != std::string::npos ? std::stoi(authority.substr(colon + 1)) : (o.scheme == "https" ? 443 : 80);
    return o;
  }
  base::Result<std::string> Resolve(const std::string& base, const std::string& ref) override {
    if (ref.find("://") != std::string::npos) return ref;
    if (ref.empty() || ref.front() != '/') return base::Fail("relative paths unsupported by the fake");
    // The base's own path is dropped: only its scheme and authority go before the rooted
    // reference.
    const std::size_t end = base.find('/', base.find("://") + 3);
    return base.substr(0, end) + ref;
  }
  http::SendResult Send(const http::WireRequest& request) override {
    // Recorded before the script is consulted, so a request without an answer shows up in `sent`
    // too.
    sent.push_back(request);
    if (answers.empty()) {
      // ADD_FAILURE marks the test failed but does not stop it, so a result must still be
      // returned.
      ADD_FAILURE() << "unexpected request to " << request.url;
      return http::SendResult{std::nullopt, http::SendFailure::kNoAnswer, "no answer scripted", false};
    }
    http::SendResult r = std::move(answers.front());
    answers.pop_front();
    // A sink takes the body of a final answer of a status it takes, as the
    // real transport hands it over.
    if (r.response && request.body_sink != nullptr && !http::IsRedirect(r.response->status) &&
        request.body_sink->Takes(r.response->status)) {
      // The size is announced first and the body then arrives in one piece. Clearing the body and
      // setting the flag leaves the content in one place only. Redirects and statuses the sink
      // declines keep their body in the response.
      request.body_sink->Begin(static_cast<std::int64_t>(r.response->body.size()));
      request.body_sink->Append(r.response->body);
      r.response->body.clear();
      r.response->body_in_sink = true;
    }
    return r;
  }
};

}  // namespace testing_support
