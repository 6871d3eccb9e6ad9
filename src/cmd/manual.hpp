// The manual pages, written by the program itself from its command tree.
#pragma once

#include <memory>

#include "cli/command.hpp"

namespace cmd {

// The hidden command `__man <dir> [date]`: writes one man(7) page per
// listed command into <dir> ("tessaro.1", "tessaro-customers-list.1", ...),
// dated <date> (default: today, UTC). The build runs it to make the pages
// that are installed.
std::unique_ptr<cli::Command> NewManCmd();

}  // namespace cmd
