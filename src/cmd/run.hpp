// The program as a function of its arguments and streams.
#pragma once

#include <string>
#include <vector>

#include "base/streams.hpp"

namespace cmd {

// Builds the command tree, runs the command line and returns the exit
// status: 0 on success, 1 after writing the error's message once more.
int Run(const std::vector<std::string>& args, base::IOStreams& io);

// Whether the command line, judged from its words alone before the command
// tree exists, names a command that sends a request: `api` or an operation
// command, without a help or version flag. A guess that only decides whether
// the HTTP stack starts loading early; mistakes cost time, never behaviour.
bool MaySendRequest(const std::vector<std::string>& args);

}  // namespace cmd
