// libFuzzer target: any input is read or refused without a crash, a hang
// or unbounded memory, and whatever is read builds its commands, defines
// their flags and decodes their extensions; what the walk decoded of the
// extensions equals what a Decoder makes of their raw text; commands
// prepared from the model give the walk's warnings.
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

// Whether two values are the same, members in the same order.
bool Same(const json::Value& a, const json::Value& b) {
  if (a.kind() != b.kind() || a.size() != b.size()) return false;
  switch (a.kind()) {
    case json::Value::Kind::kNull:
      return true;
    case json::Value::Kind::kBool:
      return a.as_bool() == b.as_bool();
    case json::Value::Kind::kNumber:
      return a.as_number() == b.as_number();
    case json::Value::Kind::kString:
      return a.as_string() == b.as_string();
    case json::Value::Kind::kArray:
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (!Same(a.items()[i], b.items()[i])) return false;
      }
      return true;
    case json::Value::Kind::kObject:
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (a.members()[i].key() != b.members()[i].key() || !Same(a.members()[i].value(), b.members()[i].value())) {
          return false;
        }
      }
      return true;
  }
  return false;
}

// What the walk decoded of an extension must be what a Decoder makes of
// its raw text alone.
void CheckAgainstRaw(const openapi::Extension& ext) {
  auto alone = openapi::Decoder().Decode(openapi::Extension{ext.key, ext.raw});
  if (ext.decodes && !alone) __builtin_trap();
  if (ext.value && (!alone || !Same(*ext.value, *alone))) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto doc = openapi::LoadV3(text, 0, vandra::kExtensionPrefix);
  // Decoding the extension values in the walk changes nothing about
  // whether the document loads, or its error.
  auto plain = openapi::LoadV3(text);
  if (doc.has_value() != plain.has_value()) __builtin_trap();
  if (!doc) {
    if (doc.error().message != plain.error().message) __builtin_trap();
    return 0;
  }
  vandra::HandlerMap handlers;
  for (const openapi::PathItem& item : doc->paths) {
    for (const openapi::Operation& op : item.operations) {
      for (const openapi::Extension& ext : op.extensions) {
        CheckAgainstRaw(ext);
        (void)openapi::Decoder().Decode(ext);
      }
      if (op.request_body) {
        for (const openapi::Extension& ext : op.request_body->extensions) CheckAgainstRaw(ext);
      }
      handlers[std::string(op.operation_id)] = [](cli::Command&, const cli::Args&, vandra::HandlerData) {
        return base::Ok();
      };
    }
  }
  auto model = std::make_shared<const openapi::Document>(std::move(*doc));
  base::StringWriter warnings;
  base::Logger log(warnings, [] { return std::string(); });
  cli::Command root("tessaro");
  const base::Status walked = vandra::BootstrapV3Commands(root, handlers, model, log);
  Visit(root);
  // Commands prepared from the same model are refused where the walk
  // fails, and otherwise give its warnings and a tree that builds.
  auto prepared = vandra::PrepareCommands(*model, handlers);
  if (prepared.has_value() != walked.has_value()) __builtin_trap();
  if (!prepared) return 0;
  base::StringWriter said;
  cli::Command again("tessaro");
  auto attached = vandra::AttachPreparedCommands(
      again, *prepared, model->source, [&handlers](const openapi::Document&) { return handlers; }, said, "");
  if (!attached || said.text() != warnings.text()) __builtin_trap();
  Visit(again);
  return 0;
}
