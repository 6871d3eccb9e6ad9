// The raw `api` command.
#pragma once

#include <memory>

#include "cli/command.hpp"
#include "handlers/session.hpp"

namespace cmd {

// Returns the `api` command: one request with any method to any path of the
// API, the answer printed as indented JSON when it is an object, as
// received otherwise, or copied byte for byte in agent mode.
std::unique_ptr<cli::Command> newAPICmd(handlers::Session& session);

}  // namespace cmd
