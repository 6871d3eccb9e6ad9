#include "cmd/run.hpp"

#include "cli/execute.hpp"
#include "cmd/root.hpp"

namespace cmd {

int Run(const std::vector<std::string>& args, base::IOStreams& io) {
  auto root = NewRootCmd(io);
  base::Status status = cli::Execute(*root, args, io);
  if (status) return 0;
  if (!status.error().silent) {
    io.out.Flush();
    io.err.Write(status.error().message);
    io.err.Write("\n");
  }
  return 1;
}

}  // namespace cmd
