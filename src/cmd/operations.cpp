#include "cmd/operations.hpp"

#include "base/logger.hpp"
#include "cmd/api_description.hpp"
#include "openapi/document.hpp"
#include "vandra/vandra.hpp"

namespace cmd {
namespace {

// Binds every operationId of the document to a handler that refuses to run:
// the request handler is not part of this build yet, and a command that
// pretended to succeed would hide that.
vandra::HandlerMap StandInHandlerMap(const openapi::Document& doc) {
  vandra::HandlerMap map;
  for (const openapi::PathItem& item : doc.paths) {
    for (const openapi::Operation& op : item.operations) {
      if (op.operation_id.empty()) continue;
      map.emplace(op.operation_id, [](cli::Command&, const cli::Args&, vandra::HandlerData data) -> base::Status {
        return base::Fail("cannot send " + data.method + " " + data.path + ": requests are not available yet");
      });
    }
  }
  return map;
}

}  // namespace

void AttachOperationCommands(cli::Command& root, base::IOStreams& io) {
  auto doc = openapi::LoadV3(EmbeddedAPIDescription(), kEmbeddedPadding);
  if (!doc) return;
  vandra::HandlerMap handlers = StandInHandlerMap(*doc);
  // The warnings are collected and written at once: one write instead of
  // one per line, at every start.
  base::StringWriter warnings;
  base::Logger log(warnings);
  // A failed walk keeps what it attached; the program goes on with fewer
  // operation commands and says nothing more.
  (void)vandra::BootstrapV3Commands(root, handlers, *doc, log);
  io.err.Write(warnings.text());
}

}  // namespace cmd
