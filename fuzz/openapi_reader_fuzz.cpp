// libFuzzer target: any input is read or refused without a crash, a hang
// or unbounded memory, and whatever is read builds its commands, defines
// their flags and decodes their extensions.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/logger.hpp"
#include "base/streams.hpp"
#include "cli/command.hpp"
#include "openapi/document.hpp"
#include "vandra/vandra.hpp"

namespace {

void Visit(cli::Command& cmd) {
  (void)cmd.Flags();
  for (const auto& child : cmd.commands()) Visit(*child);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto doc = openapi::LoadV3(text);
  if (!doc) return 0;
  vandra::HandlerMap handlers;
  for (const openapi::PathItem& item : doc->paths) {
    for (const openapi::Operation& op : item.operations) {
      for (const openapi::Extension& ext : op.extensions) (void)openapi::Decoder().Decode(ext);
      handlers[std::string(op.operation_id)] = [](cli::Command&, const cli::Args&, vandra::HandlerData) {
        return base::Ok();
      };
    }
  }
  base::StringWriter warnings;
  base::Logger log(warnings, [] { return std::string(); });
  cli::Command root("tessaro");
  (void)vandra::BootstrapV3Commands(root, handlers, std::move(*doc), log);
  Visit(root);
  return 0;
}
