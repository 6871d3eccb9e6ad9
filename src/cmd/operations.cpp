#include "cmd/operations.hpp"

#include "base/logger.hpp"
#include "cmd/api_description.hpp"
#include "handlers/generic.hpp"
#include "openapi/document.hpp"
#include "vandra/vandra.hpp"

namespace cmd {

void AttachOperationCommands(cli::Command& root, base::IOStreams& io) {
  auto doc = openapi::LoadV3(EmbeddedAPIDescription(), kEmbeddedPadding);
  if (!doc) return;
  vandra::HandlerMap handler_map = handlers::BuildHandlerMap(*doc);
  base::Logger log(io.err);
  // A failed walk keeps what it attached; the program goes on with fewer
  // operation commands and says nothing more.
  (void)vandra::BootstrapV3Commands(root, handler_map, *doc, log);
}

}  // namespace cmd
