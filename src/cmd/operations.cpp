#include "cmd/operations.hpp"

#include <memory>
#include <utility>

#include "base/logger.hpp"
#include "cmd/api_description.hpp"
#include "handlers/generic.hpp"
#include "openapi/document.hpp"
#include "vandra/vandra.hpp"

namespace cmd {

void AttachOperationCommands(cli::Command& root, base::IOStreams& io) {
  auto loaded = openapi::LoadV3(EmbeddedAPIDescription(), kEmbeddedPadding);
  if (!loaded) return;
  // Kept by the operation commands, which define their flags from it when
  // they are looked at.
  auto doc = std::make_shared<const openapi::Document>(std::move(*loaded));
  vandra::HandlerMap handler_map = handlers::BuildHandlerMap(*doc);
  // The warnings are collected and written at once: one write instead of
  // one per line, at every start.
  base::StringWriter warnings;
  base::Logger log(warnings);
  // A failed walk keeps what it attached; the program goes on with fewer
  // operation commands and says nothing more.
  (void)vandra::BootstrapV3Commands(root, handler_map, std::move(doc), log);
  io.err.Write(warnings.text());
}

}  // namespace cmd
