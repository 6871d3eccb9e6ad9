// libFuzzer target: any input is read or refused without a crash, a hang
// or unbounded memory, and whatever is read builds its commands, defines
// their flags and decodes their extensions; what the walk decoded of the
// extensions equals what a Decoder makes of their raw text.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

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

bool Same(const openapi::Value& a, const openapi::Value& b);

bool SameMembers(const openapi::Value::Map& a, const openapi::Value::Map& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].first != b[i].first || !Same(a[i].second, b[i].second)) return false;
  }
  return true;
}

bool Same(const openapi::Value& a, const openapi::Value& b) {
  if (a.data.index() != b.data.index()) return false;
  if (const auto* list = std::get_if<openapi::Value::List>(&a.data)) {
    const auto& other = std::get<openapi::Value::List>(b.data);
    if (list->size() != other.size()) return false;
    for (std::size_t i = 0; i < list->size(); ++i) {
      if (!Same((*list)[i], other[i])) return false;
    }
    return true;
  }
  if (const auto* map = std::get_if<openapi::Value::Map>(&a.data)) {
    return SameMembers(*map, std::get<openapi::Value::Map>(b.data));
  }
  if (const auto* text = std::get_if<std::string>(&a.data)) return *text == std::get<std::string>(b.data);
  if (const auto* number = std::get_if<double>(&a.data)) return *number == std::get<double>(b.data);
  if (const auto* flag = std::get_if<bool>(&a.data)) return *flag == std::get<bool>(b.data);
  return true;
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
  base::StringWriter warnings;
  base::Logger log(warnings, [] { return std::string(); });
  cli::Command root("tessaro");
  (void)vandra::BootstrapV3Commands(root, handlers, std::move(*doc), log);
  Visit(root);
  return 0;
}
