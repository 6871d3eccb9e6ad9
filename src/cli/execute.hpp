// Running a command line against a command tree.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "base/streams.hpp"
#include "cli/command.hpp"

namespace cli {

// Adds the `help` and `completion` commands to the root, answers the
// completion scripts' hidden request ("__complete ..."), or finds the command
// the arguments name, parses its flags, serves --help and --version, runs the
// checks and the action.
// Errors are written on io.err the way the frame reports them ("Error: ..."
// plus usage or hint) and then returned, so the entry point can write the
// message once more. A silent error is returned without any output.
// `report`, when given, is asked first about every error that is not
// silent: when it returns true it has reported the error itself, and the
// frame writes nothing and returns a silent error.
using ErrorReport = std::function<bool(const Command& root, const base::Error& error)>;
base::Status Execute(Command& root, const std::vector<std::string>& args, base::IOStreams& io,
                     const ErrorReport& report = nullptr);

}  // namespace cli
