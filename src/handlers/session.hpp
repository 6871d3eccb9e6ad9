// What one run of the program gives every command that sends requests: the
// streams, the way to open a transport, a clock, the environment variables
// read at the start and the configuration, read once. The entry point
// builds it; tests build one with fakes.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "base/clock.hpp"
#include "base/environment.hpp"
#include "base/result.hpp"
#include "base/streams.hpp"
#include "config/config.hpp"
#include "http/transport.hpp"

namespace handlers {

// Opens the transport requests go through (the libcurl one, loaded on
// first use; a fake in tests).
using TransportFactory = std::function<base::Result<std::unique_ptr<http::Transport>>()>;

class Session {
 public:
  Session(base::IOStreams& io, base::Environment env, TransportFactory transports, base::Clock& clock)
      : io_(io), env_(std::move(env)), transports_(std::move(transports)), clock_(clock) {}

  base::IOStreams& io() const { return io_; }
  const base::Environment& env() const { return env_; }
  base::Clock& clock() const { return clock_; }

  // A new transport; fails with the loader's reason.
  base::Result<std::unique_ptr<http::Transport>> OpenTransport() const { return transports_(); }

  // The configuration: the one given, else loaded (config::Load) on first
  // use and kept.
  const config::Config& Config() {
    if (!config_) config_ = config::Load();
    return *config_;
  }
  void SetConfig(config::Config config) { config_ = std::move(config); }

  // The limits of every exchange, from TESSARO_MAX_ANSWER_MB,
  // TESSARO_STALL_TIMEOUT and TESSARO_TIMEOUT (see
  // http::LimitsFromEnvironment).
  base::Result<http::Limits> Limits() const;

  // Whether TESSARO_DEBUG asks for a trace of each request on standard
  // error: set, not empty and not "0".
  bool TraceRequested() const { return env_.IsOn("TESSARO_DEBUG"); }

  // The API key of TESSARO_API_KEY, else the stored one (config::ResolveAPIKey).
  std::string ResolvedAPIKey();

 private:
  base::IOStreams& io_;
  base::Environment env_;
  TransportFactory transports_;
  base::Clock& clock_;
  std::optional<config::Config> config_;
};

}  // namespace handlers
