/*
 * Builds the text of each command-line error and wraps it with base::MakeError. The functions keep
 * no state and leave reporting to the caller; those that take user text differ in whether they
 * quote it, so the exact wording is decided here.
 */
#include "cli/errors.hpp"

#include "cli/quote.hpp"

namespace cli {
namespace {

// Puts `sep` between parts but not at the ends; an empty list gives an empty string.
std::string Join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

}  // namespace

base::Error UnknownCommandError(std::string_view word, std::string_view path, std::string_view suggestions) {
  return base::MakeError("unknown command " + Quote(word) + " for " + Quote(path) + std::string(suggestions));
}

base::Error UnknownFlagError(std::string_view name) { return base::MakeError("unknown flag: --" + std::string(name)); }

// CharLength measures the first character, so a multi-byte one is quoted whole and not cut after
// its first byte.
base::Error UnknownShorthandError(std::string_view rest) {
  return base::MakeError("unknown shorthand flag: " + QuoteChar(rest.substr(0, CharLength(rest))) + " in -" +
                         std::string(rest));
}

base::Error FlagNeedsArgumentError(std::string_view word) {
  return base::MakeError("flag needs an argument: " + std::string(word));
}

base::Error ShorthandNeedsArgumentError(char shorthand) {
  std::string letter(1, shorthand);
  return base::MakeError("flag needs an argument: " + QuoteChar(letter) + " in -" + letter);
}

base::Error InvalidArgumentError(std::string_view value, std::string_view flag, std::string_view cause) {
  return base::MakeError("invalid argument " + Quote(value) + " for " + Quote(flag) + " flag: " + std::string(cause));
}

base::Error BadFlagSyntaxError(std::string_view word) {
  return base::MakeError("bad flag syntax: " + std::string(word));
}

// The separator carries the inner quotes and the literal the outer ones: names a and b give "a",
// "b". An empty list would still leave one pair of quotes.
base::Error RequiredFlagsError(const std::vector<std::string>& names) {
  return base::MakeError("required flag(s) \"" + Join(names, "\", \"") + "\" not set");
}

base::Error ExclusiveFlagsError(std::string_view group, const std::vector<std::string>& given) {
  return base::MakeError("if any flags in the group [" + std::string(group) + "] are set none of the others can be; [" +
                         Join(given, " ") + "] were all set");
}

base::Error ArgCountError(std::size_t want, std::size_t got) {
  return base::MakeError("accepts " + std::to_string(want) + " arg(s), received " + std::to_string(got));
}

}  // namespace cli
