// The messages the command-line framework reports, made in one place so that
// their exact wording and quoting can be found and tested together.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace cli {

// "unknown command \"<word>\" for \"<path>\"" plus the suggestion block
// (empty, or "\n\nDid you mean this?\n" and "\t<name>\n" lines).
base::Error UnknownCommandError(std::string_view word, std::string_view path, std::string_view suggestions);
// "unknown flag: --<name>"
base::Error UnknownFlagError(std::string_view name);
// "unknown shorthand flag: '<c>' in -<rest>", where `rest` starts with the
// character `c` (one UTF-8 character or byte).
base::Error UnknownShorthandError(std::string_view rest);
// "flag needs an argument: <word>" for a long flag given as `word`.
base::Error FlagNeedsArgumentError(std::string_view word);
// "flag needs an argument: '<c>' in -<c>"
base::Error ShorthandNeedsArgumentError(char shorthand);
// "invalid argument \"<value>\" for \"<flag>\" flag: <cause>"
base::Error InvalidArgumentError(std::string_view value, std::string_view flag, std::string_view cause);
// "bad flag syntax: <word>"
base::Error BadFlagSyntaxError(std::string_view word);
// "required flag(s) \"a\", \"b\" not set" (names in the order given)
base::Error RequiredFlagsError(const std::vector<std::string>& names);
// "if any flags in the group [<group>] are set none of the others can be;
// [<given>] were all set" (given names in the order given)
base::Error ExclusiveFlagsError(std::string_view group, const std::vector<std::string>& given);
// "accepts <want> arg(s), received <got>"
base::Error ArgCountError(std::size_t want, std::size_t got);

}  // namespace cli
