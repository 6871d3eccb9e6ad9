// Help and usage texts of commands, rendered as strings.
#pragma once

#include <string>
#include <vector>

#include "cli/command.hpp"

namespace cli {

// The help text: the long description (or the short one) without trailing
// white space, an empty line, then the usage text if the command has an
// action or subcommands. The platform's flags must have been added
// (InitDefaultFlags) for them to show.
std::string HelpText(const Command& cmd);

// The usage text: "Usage:" and the sections that apply, ending in a line
// feed.
std::string UsageText(const Command& cmd);

// One flag as help lists it: its names ("-o, --output" or "--output"), the
// placeholder of its value ("string"; empty for a switch) and its usage text
// with the default when that is not the kind's zero value.
struct FlagHelp {
  std::string names;
  std::string placeholder;
  std::string usage;
};
FlagHelp DescribeFlag(const Flag& flag);

// The flag lines of `flags` (already ordered), hidden ones left out, usage
// texts aligned three spaces after the longest left part; no trailing line
// feed.
std::string FlagUsages(const std::vector<Flag*>& flags);

// The use line: ancestors' names, the use text and " [flags]".
std::string UseLine(const Command& cmd);

}  // namespace cli
