// The operation commands generated from the API description: the built-in
// one, or the JSON file that TESSARO_OPENAPI names.
#pragma once

#include <string>

#include "base/result.hpp"
#include "cli/command.hpp"
#include "handlers/session.hpp"

namespace cmd {

// Attaches the generated group and operation commands under `root`. The
// generator's warnings go to the session's standard error, unless
// TESSARO_NO_WARNINGS silences them; operation commands send their
// requests in `session`. A failed walk is silent: the program
// then has fewer operation commands. A TESSARO_OPENAPI file that cannot be
// read or used leaves `root` without them, refusing any command word with
// the reason.
// The built-in description's commands are attached as the build prepared
// them (PreparedCommands), when the program has them and they fit `root`;
// otherwise, and for a TESSARO_OPENAPI file, the description is read and
// walked. Either way the commands and warnings are the same.
void AttachOperationCommands(cli::Command& root, handlers::Session& session);

// What PreparedCommands holds: the built-in description's commands and
// warnings, worked out by the generator (vandra::PrepareCommands). Run
// when the program is built.
base::Result<std::string> PrepareBuiltInCommands();

}  // namespace cmd
