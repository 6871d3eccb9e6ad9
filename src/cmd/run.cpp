#include "cmd/run.hpp"

#include <memory>
#include <utility>

#include "base/clock.hpp"
#include "base/environment.hpp"
#include "cli/execute.hpp"
#include "cli/values.hpp"
#include "cmd/root.hpp"
#include "config/config.hpp"
#include "handlers/session.hpp"
#include "http/transport.hpp"
#include "output/agent_error.hpp"

namespace cmd {

namespace {

// The tree is a few thousand small objects, and the process ends right
// after the command; freeing them one by one would only delay the exit,
// which returns all memory at once. Builds with AddressSanitizer do free
// it, so that their leak check still sees everything else.
void Discard(std::unique_ptr<cli::Command> root) {
#if defined(__SANITIZE_ADDRESS__)
  root.reset();
#else
  (void)root.release();
#endif
}

// Whether the command line asks for agent mode: the root's --agent flag
// when parsing reached it, else an "--agent" word before "--" (a flag error
// may stop parsing before the flag is read).
bool AgentRequested(const cli::Command& root, const std::vector<std::string>& args) {
  if (const cli::Flag* agent = root.PersistentFlags().Lookup("agent"); agent != nullptr && agent->changed()) {
    return agent->bool_value();
  }
  for (const std::string& arg : args) {
    if (arg == "--") break;
    if (arg == "--agent") return true;
    // "--agent=<value>" with the value the flag parser would take.
    if (arg.starts_with("--agent=")) {
      auto value = cli::ParseBool(std::string_view(arg).substr(8));
      if (value && *value) return true;
    }
  }
  return false;
}

// The agent line of an error: its message (with the API's own message
// after it when an answer carried one), its status, and the API's code,
// request id and parameter.
output::AgentError AgentErrorOf(const base::Error& error) {
  output::AgentError line;
  line.message = error.detail.empty() ? error.message : error.message + ": " + error.detail;
  line.status = error.status;
  line.code = error.code;
  line.request_id = error.request_id;
  line.param = error.param;
  return line;
}

}  // namespace

int Run(const std::vector<std::string>& args, base::IOStreams& io) {
  // The environment variables the program reads, taken once.
  handlers::Session session(io,
                            base::Environment::Capture({"TESSARO_API_KEY", "TESSARO_DEBUG", "TESSARO_MAX_ANSWER_MB",
                                                        "TESSARO_STALL_TIMEOUT", "TESSARO_TIMEOUT", "TESSARO_OPENAPI",
                                                        "TESSARO_NO_WARNINGS", "TESSARO_WEBHOOKS_POLL_MS"}),
                            http::NewCurlTransport, base::SystemClock());
  auto root = NewRootCmd(session);
  // A configuration file that is there but not usable is reported once per
  // run, here, whichever command then reads it; the commands use what was
  // read.
  config::Loaded loaded = config::LoadChecked();
  if (!loaded.warning.empty()) io.err.Write("Warning: " + loaded.warning + "\n");
  session.SetConfig(std::move(loaded.config));
  // Agent mode reports every failure as one line of JSON, in place of the
  // frame's lines and the entry point's own.
  auto report = [&args, &io](const cli::Command& root_cmd, const base::Error& error) {
    if (!AgentRequested(root_cmd, args)) return false;
    io.out.Flush();
    output::WriteAgentError(AgentErrorOf(error), io.err);
    return true;
  };
  base::Status status = cli::Execute(*root, args, io, report);
  Discard(std::move(root));
  if (status) return 0;
  if (!status.error().silent) {
    io.out.Flush();
    io.err.Write(status.error().message);
    io.err.Write("\n");
  }
  return status.error().exit_status;
}

}  // namespace cmd
