#include "cmd/operations.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/logger.hpp"
#include "cli/help.hpp"
#include "cmd/api_description.hpp"
#include "cmd/request_options.hpp"
#include "handlers/generic.hpp"
#include "openapi/document.hpp"
#include "vandra/vandra.hpp"

namespace cmd {
namespace {

constexpr const char* kDescriptionVariable = "TESSARO_OPENAPI";

// Whether TESSARO_NO_WARNINGS silences the generator's warnings: set, not
// empty and not "0".
bool WarningsSilenced(const base::Environment& env) { return env.IsOn("TESSARO_NO_WARNINGS"); }

// The bytes of the file at `path`.
base::Result<std::string> ReadFile(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return base::Fail(std::strerror(errno));
  std::string bytes;
  char chunk[65536];
  std::size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, got);
  bool failed = std::ferror(file) != 0;
  int error = errno;
  std::fclose(file);
  if (failed) return base::Fail(std::strerror(error));
  return bytes;
}

// The built-in description, read in place.
base::Result<openapi::Document> LoadBuiltIn() {
  return openapi::LoadV3(EmbeddedAPIDescription(), kEmbeddedPadding, vandra::kExtensionPrefix);
}

// The description the commands are made from: the file that
// TESSARO_OPENAPI names, or the built-in one.
base::Result<openapi::Document> LoadDescription(const base::Environment& env) {
  const std::string path = env.Get(kDescriptionVariable);
  if (path.empty()) return LoadBuiltIn();
  std::string where = std::string("API description ") + path + " (" + kDescriptionVariable + ")";
  auto bytes = ReadFile(path);
  if (!bytes) return base::Fail("cannot read " + where + ": " + bytes.error().message);
  auto doc = openapi::LoadV3(*bytes, 0, vandra::kExtensionPrefix);
  if (!doc) return base::Fail("cannot use " + where + ": " + doc.error().message);
  return doc;
}

// Every named operation of `doc` bound to `handler`.
vandra::HandlersFor HandlersOf(vandra::Handler handler) {
  return [handler = std::move(handler)](const openapi::Document& doc) {
    return handlers::BuildHandlerMap(doc, handler);
  };
}

// The built-in description's commands as the build prepared them: nothing
// of the description is read but the records of the operations whose
// commands are built. False, with nothing attached, where there are none
// (TESSARO_OPENAPI names a description, or this is the program that
// prepares them) or they do not fit the root; the description is then
// walked.
bool AttachPreparedCommands(cli::Command& root, const base::Environment& env, const vandra::Handler& handler,
                            base::Writer& warnings) {
  const std::string_view prepared = PreparedCommands();
  if (!env.Get(kDescriptionVariable).empty() || prepared.empty()) return false;
  return vandra::AttachPreparedCommands(root, prepared, EmbeddedAPIDescription(), HandlersOf(handler), warnings,
                                        base::LocalTimeStamp())
      .has_value();
}

// Without a description, every word that would name an operation command
// ends in the reason; the root's help, version and the other commands stay.
void RefuseOperations(cli::Command& root, base::Error error) {
  root.SetArgCheck([](const cli::Command&, const cli::Args&) { return base::Ok(); })
      .SetAction([error = std::move(error)](cli::Command& self, const cli::Args& args) -> base::Status {
        if (!args.empty()) return base::Fail(error);
        self.io().out.Write(cli::HelpText(self));
        return base::Ok();
      });
}

}  // namespace

void AttachOperationCommands(cli::Command& root, handlers::Session& session) {
  const base::Environment& env = session.env();
  const vandra::Handler handler = OperationHandler(session);
  // The warnings are collected and written at once: one write instead of
  // one per line, at every start.
  base::StringWriter warnings;
  if (!AttachPreparedCommands(root, env, handler, warnings)) {
    auto loaded = LoadDescription(env);
    if (!loaded) {
      // The built-in description always loads; a user's file may not.
      if (env.Find(kDescriptionVariable) != nullptr) RefuseOperations(root, loaded.error());
      return;
    }
    // Kept by the operation commands, which define their flags from it when
    // they are looked at.
    auto doc = std::make_shared<const openapi::Document>(std::move(*loaded));
    vandra::HandlerMap handler_map = handlers::BuildHandlerMap(*doc, handler);
    base::Logger log(warnings);
    // A description of the user's choice may leave out operationIds: those
    // operations are named from their method and path.
    vandra::Options options;
    if (!env.Get(kDescriptionVariable).empty()) options.unnamed = handler;
    // A failed walk keeps what it attached; the program goes on with fewer
    // operation commands and says nothing more.
    (void)vandra::BootstrapV3Commands(root, handler_map, std::move(doc), log, options);
  }
  if (!WarningsSilenced(env)) session.io().err.Write(warnings.text());
}

base::Result<std::string> PrepareBuiltInCommands() {
  auto doc = LoadBuiltIn();
  if (!doc) return base::Fail(doc.error());
  // Only which operations have a handler counts here: the handlers are
  // bound when the program attaches the commands.
  const vandra::Handler none = [](cli::Command&, const cli::Args&, const vandra::HandlerData&) { return base::Ok(); };
  return vandra::PrepareCommands(*doc, handlers::BuildHandlerMap(*doc, none));
}

}  // namespace cmd
