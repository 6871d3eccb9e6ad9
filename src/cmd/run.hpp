// The program as a function of its arguments and streams.
#pragma once

#include <string>
#include <vector>

#include "base/streams.hpp"

namespace cmd {

// Builds the command tree, runs the command line and returns the exit
// status: 0 on success, 1 after writing the error's message once more.
int Run(const std::vector<std::string>& args, base::IOStreams& io);

}  // namespace cmd
