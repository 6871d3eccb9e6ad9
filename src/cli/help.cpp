/*
 * Renders a command's help as plain text. HelpText puts the description before UsageText, which
 * adds each section only when it has something to show and draws its flag sections from
 * FlagUsages. That function lays out in two columns what DescribeFlag says about each flag.
 * Nothing here keeps state or changes the command; every function builds and returns a new string.
 */
#include "cli/help.hpp"

#include <algorithm>

#include "base/width.hpp"
#include "cli/quote.hpp"

namespace cli {
namespace {

// Shorter names are still padded to this width. With two spaces before the name and one after it,
// descriptions then start 14 characters in.
constexpr std::size_t kMinNamePadding = 11;

std::string TrimRight(std::string text) {
  auto end = text.find_last_not_of(" \t\n\r\v\f");
  // Text made only of white space has no last character to keep, so it is erased from position 0
  // and comes back empty.
  text.erase(end == std::string::npos ? 0 : end + 1);
  return text;
}

// Names are padded by characters (UTF-8 sequences), not by columns.
std::string PadRight(const std::string& text, std::size_t width) {
  std::string out;
  base::AppendPadded(text, base::CharacterCount(text), width, out);
  return out;
}

// A subcommand that only carries text: no action, not hidden, nothing listed
// below it.
bool IsAdditionalHelpTopic(const Command& cmd) {
  return !cmd.has_action() && !cmd.hidden() && !HasAvailableSubcommands(cmd);
}

bool AnyVisible(const std::vector<Flag*>& flags) {
  return std::any_of(flags.begin(), flags.end(), [](const Flag* f) { return !f->hidden(); });
}

// The placeholder named in back-quotes inside the usage text (and the text
// without those quotes), else the kind's own word.
std::pair<std::string, std::string> UnquoteUsage(const Flag& flag) {
  const std::string& usage = flag.usage();
  // Only the first pair of back-quotes counts: "write to `file` now" gives "file" and "write to
  // file now". A lone back-quote stays in the text and the kind's word is used.
  auto open = usage.find('`');
  if (open != std::string::npos) {
    auto close = usage.find('`', open + 1);
    if (close != std::string::npos) {
      std::string name = usage.substr(open + 1, close - open - 1);
      return {name, usage.substr(0, open) + name + usage.substr(close + 1)};
    }
  }
  switch (flag.kind()) {
    case FlagKind::kString:
      return {"string", usage};
    case FlagKind::kBool:
      // An empty placeholder makes FlagUsages print the switch without a value word.
      return {"", usage};
    case FlagKind::kInt:
      return {"int", usage};
    case FlagKind::kFloat:
      return {"float", usage};
    case FlagKind::kStringList:
      return {flag.splits() ? "strings" : "stringArray", usage};
  }
  return {"", usage};
}

}  // namespace

FlagHelp DescribeFlag(const Flag& flag) {
  FlagHelp help;
  if (flag.shorthand() != '\0') help.names = std::string("-") + flag.shorthand() + ", ";
  help.names += "--" + flag.name();
  auto [placeholder, usage] = UnquoteUsage(flag);
  help.placeholder = std::move(placeholder);
  help.usage = std::move(usage);
  if (!flag.DefaultIsZero()) {
    // String defaults are quoted, the other kinds are not: (default "json") but (default 10).
    help.usage +=
        " (default " + (flag.kind() == FlagKind::kString ? Quote(flag.DefaultText()) : flag.DefaultText()) + ")";
  }
  return help;
}

// Works in two passes, because the usage column depends on the longest left part, which is known
// only after all visible flags have been described.
std::string FlagUsages(const std::vector<Flag*>& flags) {
  struct Line {
    std::string left;
    std::string usage;
  };
  std::vector<Line> lines;
  std::size_t max_left = 0;
  for (const Flag* f : flags) {
    if (f->hidden()) continue;
    FlagHelp help = DescribeFlag(*f);
    Line line;
    // The six spaces stand for two of margin plus the width of "-o, ", so that the long names line
    // up whether or not there is a shorthand.
    line.left = (f->shorthand() != '\0' ? "  " : "      ") + help.names;
    if (!help.placeholder.empty()) line.left += " " + help.placeholder;
    line.usage = std::move(help.usage);
    max_left = std::max(max_left, line.left.size());
    lines.push_back(std::move(line));
  }
  std::string out;
  // Three more than the longest left part. If that is "  -o, --output string", 21 long, usage
  // texts start after 24 characters, and so do their continuation lines.
  const std::string indent(max_left + 3, ' ');
  for (const Line& line : lines) {
    out += line.left;
    out.append(max_left + 3 - line.left.size(), ' ');
    for (char c : line.usage) {
      out += c;
      if (c == '\n') out += indent;
    }
    out += '\n';
  }
  // Drops the last line feed, which UsageText relies on when it puts an empty line before the next
  // section.
  return TrimRight(std::move(out));
}

std::string UseLine(const Command& cmd) {
  std::string line = cmd.parent() != nullptr ? cmd.parent()->CommandPath() + " " + cmd.use() : cmd.use();
  // A use text that already places "[flags]" itself, anywhere in the line, does not get a second
  // one.
  if (line.find("[flags]") == std::string::npos) line += " [flags]";
  return line;
}

std::string UsageText(const Command& cmd) {
  std::string out = "Usage:";
  const bool has_subcommands = HasAvailableSubcommands(cmd);
  // A command with both an action and subcommands gets both usage lines.
  if (cmd.has_action()) out += "\n  " + UseLine(cmd);
  if (has_subcommands) out += "\n  " + cmd.CommandPath() + " [command]";

  if (!cmd.aliases().empty()) {
    out += "\n\nAliases:\n  " + cmd.Name();
    for (const auto& alias : cmd.aliases()) out += ", " + alias;
  }
  if (!cmd.example().empty()) out += "\n\nExamples:\n" + cmd.example();

  if (has_subcommands) {
    std::size_t width = kMinNamePadding;
    // Measured over all subcommands, so a hidden one with a long name widens the column too.
    for (const auto& c : cmd.commands()) width = std::max(width, c->Name().size());
    out += "\n\nAvailable Commands:";
    for (const auto& c : cmd.commands()) {
      // The command named "help" is listed even when it does not count as available.
      if (IsAvailableCommand(*c) || c->Name() == "help") {
        out += "\n  " + PadRight(c->Name(), width) + " " + c->short_desc();
      }
    }
  }

  auto local = LocalFlags(cmd);
  // Checked first because FlagUsages returns an empty string when every flag is hidden, which
  // would leave a bare heading.
  if (AnyVisible(local)) out += "\n\nFlags:\n" + FlagUsages(local);
  auto inherited = InheritedFlags(cmd);
  if (AnyVisible(inherited)) out += "\n\nGlobal Flags:\n" + FlagUsages(inherited);

  bool topics = std::any_of(cmd.commands().begin(), cmd.commands().end(),
                            [](const std::unique_ptr<Command>& c) { return IsAdditionalHelpTopic(*c); });
  if (topics) {
    std::size_t width = kMinNamePadding;
    // Topics are listed by their full path, so the width is worked out again from the paths.
    for (const auto& c : cmd.commands()) width = std::max(width, c->CommandPath().size());
    out += "\n\nAdditional help topics:";
    for (const auto& c : cmd.commands()) {
      if (IsAdditionalHelpTopic(*c)) out += "\n  " + PadRight(c->CommandPath(), width) + " " + c->short_desc();
    }
  }
  if (has_subcommands) {
    out += "\n\nUse \"" + cmd.CommandPath() + " [command] --help\" for more information about a command.";
  }
  out += "\n";
  return out;
}

std::string HelpText(const Command& cmd) {
  std::string out;
  // The choice falls before trimming: a long description of white space alone gives no
  // description, not the short one.
  std::string desc = TrimRight(cmd.long_desc().empty() ? cmd.short_desc() : cmd.long_desc());
  if (!desc.empty()) out += desc + "\n\n";
  // Any subcommand is enough here, even if all of them are hidden.
  if (cmd.has_action() || !cmd.commands().empty()) out += UsageText(cmd);
  return out;
}

}  // namespace cli
