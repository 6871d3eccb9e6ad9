// A session for the unit tests: its streams are strings, its requests go
// to a scripted FakeTransport and its waits only move a FakeClock. The
// configuration sends an API key to https://api.example.
#pragma once

#include <memory>
#include <utility>

#include "handlers/session.hpp"
#include "support/fake_clock.hpp"
#include "support/fake_transport.hpp"

namespace testing_support {

struct SessionRig {
  base::StringWriter out;
  base::StringWriter err;
  base::StringReader in{""};
  base::IOStreams io{out, err, in};
  FakeClock clock;
  std::unique_ptr<FakeTransport> pending = std::make_unique<FakeTransport>();
  FakeTransport* transport = pending.get();  // the session's factory hands it over once
  handlers::Session session;

  explicit SessionRig(base::Environment env = {})
      : session(
            io, std::move(env),
            [this]() -> base::Result<std::unique_ptr<http::Transport>> {
              if (!pending) return base::Fail("opened twice");
              return std::unique_ptr<http::Transport>(std::move(pending));
            },
            clock) {
    config::Config cfg = config::Defaults();
    cfg.settings.base_url = "https://api.example";
    cfg.auth.mode = "api_key";
    cfg.auth.api_key = "tsr_test_key";
    session.SetConfig(cfg);
  }
};

}  // namespace testing_support
