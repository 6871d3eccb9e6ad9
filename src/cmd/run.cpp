#include "cmd/run.hpp"

#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "cli/completion.hpp"
#include "cli/execute.hpp"
#include "cmd/root.hpp"
#include "http/transport.hpp"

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

}  // namespace

bool MaySendRequest(const std::vector<std::string>& args) {
  // Commands of the root that never send a request.
  static constexpr std::string_view kLocal[] = {"help",   "completion", cli::kCompleteRequest,
                                                cli::kCompleteRequestNoDesc, "auth", "config",
                                                "terminal", "webhooks"};
  std::string_view command;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg == "--") break;
    if (arg == "-h" || arg == "--help" || arg == "-v" || arg == "--version") return false;
    // The global flags that take a value in the next word.
    if (arg == "-o" || arg == "--output" || arg == "--api-key") {
      ++i;
      continue;
    }
    if (command.empty() && !arg.empty() && arg.front() != '-') command = arg;
  }
  if (command.empty()) return false;
  for (std::string_view local : kLocal) {
    if (command == local) return false;
  }
  return true;
}

int Run(const std::vector<std::string>& args, base::IOStreams& io) {
  // Loading libcurl takes longer than building the command tree; a command
  // that will send a request starts it now, on another thread.
  std::optional<http::CurlPreload> preload;
  if (MaySendRequest(args)) preload.emplace();
  auto root = NewRootCmd(io);
  base::Status status = cli::Execute(*root, args, io);
  Discard(std::move(root));
  if (status) return 0;
  if (!status.error().silent) {
    io.out.Flush();
    io.err.Write(status.error().message);
    io.err.Write("\n");
  }
  return 1;
}

}  // namespace cmd
