#include "cmd/operations.hpp"

namespace cmd {

void AttachOperationCommands(cli::Command& root, base::IOStreams& io) {
  // Nothing is generated yet.
  (void)root;
  (void)io;
}

}  // namespace cmd
