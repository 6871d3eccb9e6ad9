// The operation commands generated from the API description: the built-in
// one, or the JSON file that TESSARO_OPENAPI names.
#pragma once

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
void AttachOperationCommands(cli::Command& root, handlers::Session& session);

}  // namespace cmd
