#include "cmd/run.hpp"

#include <memory>
#include <utility>

#include "cli/execute.hpp"
#include "cmd/root.hpp"
#include "config/config.hpp"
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
    if (arg == "--agent" || arg == "--agent=true" || arg == "--agent=1" || arg == "--agent=t" || arg == "--agent=T" ||
        arg == "--agent=TRUE" || arg == "--agent=True") {
      return true;
    }
  }
  return false;
}

}  // namespace

int Run(const std::vector<std::string>& args, base::IOStreams& io) {
  auto root = NewRootCmd(io);
  // A configuration file that is there but not usable is reported once per
  // run, here, whichever command then reads it.
  if (const config::Loaded loaded = config::LoadChecked(); !loaded.warning.empty()) {
    io.err.Write("Warning: " + loaded.warning + "\n");
  }
  // Agent mode reports every failure as one line of JSON, in place of the
  // frame's lines and the entry point's own.
  auto report = [&args, &io](const cli::Command& root_cmd, const base::Error& error) {
    if (!AgentRequested(root_cmd, args)) return false;
    io.out.Flush();
    output::WriteAgentError(output::AgentError{error.message, 0, {}}, io.err);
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
