#include "cmd/run.hpp"

#include <memory>
#include <utility>

#include "cli/execute.hpp"
#include "cmd/root.hpp"
#include "config/config.hpp"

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

int Run(const std::vector<std::string>& args, base::IOStreams& io) {
  auto root = NewRootCmd(io);
  // A configuration file that is there but not usable is reported once per
  // run, here, whichever command then reads it.
  if (const config::Loaded loaded = config::LoadChecked(); !loaded.warning.empty()) {
    io.err.Write("Warning: " + loaded.warning + "\n");
  }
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
