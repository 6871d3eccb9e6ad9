/*
 * Takes a command line from raw words to a finished action. Execute adds the built-in commands,
 * answers completion requests, finds the command and hands it to RunCommand, which parses flags
 * and runs the checks in a fixed order before the action. Errors travel back as a Status, and
 * Execute alone decides whether the `report` callback or the standard text shows them.
 */
#include "cli/execute.hpp"

#include <algorithm>

#include "cli/completion.hpp"
#include "cli/errors.hpp"
#include "cli/find.hpp"
#include "cli/help.hpp"
#include "cli/quote.hpp"

namespace cli {
namespace {

// Looks the topic up with the same search as a real command line. Words left over below a
// subcommand are ignored, so the help of the deepest command found is shown. An unknown topic
// prints the root's usage and still returns Ok.
base::Status RunHelpCommand(Command& cmd, const Args& args) {
  Command& root = cmd.Root();
  base::IOStreams& io = cmd.io();
  FoundCommand found;
  auto status = FindCommand(root, args, found);
  if (!status) {
    // Flushed first so that earlier output appears before the error text.
    io.out.Flush();
    io.err.Write("Unknown help topic " + BackquoteList(args) + "\n");
    InitDefaultFlags(root);
    io.err.Write(UsageText(root));
    return base::Ok();
  }
  InitDefaultFlags(*found.cmd);
  io.out.Write(HelpText(*found.cmd));
  return base::Ok();
}

std::unique_ptr<Command> NewHelpCmd(const Command& root) {
  auto help = std::make_unique<Command>("help [command]");
  help->SetShort("Help about any command")
      .SetLong("Help provides help for any command in the application.\nSimply type " + root.Name() +
               " help [path to command] for full details.")
      .SetAction(RunHelpCommand);
  return help;
}

void WriteError(base::IOStreams& io, const std::string& message) {
  io.out.Flush();
  io.err.Write("Error: " + message + "\n");
}

// Changes the kind of the error, so callers can tell a wrong command line from a failed action.
base::Unexpected UsageError(const base::Error& error) { return base::Fail(error.As(base::ErrorKind::kUsage)); }

// Steps after the command is found: flags, help, version, checks, action.
// A failure before the action is a usage error.
base::Status RunCommand(Command& cmd, const Args& args, base::IOStreams& io) {
  auto positional = ParseFlags(cmd, args);
  if (!positional) return UsageError(positional.error());

  // Help is served before the argument and required-flag checks, so `--help` works on an
  // incomplete line. A flag that fails to parse still comes first.
  const Flag* help = cmd.LookupFlag("help");
  if (help != nullptr && help->kind() == FlagKind::kBool && help->bool_value()) {
    io.out.Write(HelpText(cmd));
    return base::Ok();
  }
  // Only the root answers to `version`; on a subcommand, a flag of that name is left to its
  // action.
  if (cmd.parent() == nullptr && !cmd.version().empty()) {
    const Flag* version = cmd.LookupFlag("version");
    if (version != nullptr && version->kind() == FlagKind::kBool && version->bool_value()) {
      std::string name = cmd.Name();
      io.out.Write((name.empty() ? "" : name + " ") + "version " + cmd.version() + "\n");
      return base::Ok();
    }
  }
  if (!cmd.has_action()) {
    io.out.Write(HelpText(cmd));
    return base::Ok();
  }
  if (cmd.arg_check()) {
    if (auto checked = cmd.arg_check()(cmd, *positional); !checked) return UsageError(checked.error());
  }

  std::vector<std::string> missing;
  for (const Flag* f : AllFlags(cmd)) {
    if (f->required() && !f->changed()) missing.push_back(f->name());
  }
  if (!missing.empty()) {
    // Sorted so that the message does not depend on the order in which flags were declared.
    std::sort(missing.begin(), missing.end());
    return UsageError(RequiredFlagsError(missing));
  }

  // Groups belong to the command that declared them and apply wherever its
  // flags are seen; they are checked in the order of their names.
  std::vector<std::pair<std::string, std::vector<std::string>>> groups;
  for (const Command* c = &cmd; c != nullptr; c = c->parent()) {
    for (const auto& group : c->exclusive_groups()) {
      std::string group_name;
      std::vector<std::string> given;
      for (const auto& name : group) {
        group_name += (group_name.empty() ? "" : " ") + name;
        const Flag* f = cmd.LookupFlag(name);
        // The flag seen from `cmd` must be the same object that the declaring command sees. A flag
        // that merely shares the name does not count towards the group.
        if (f != nullptr && f == c->LookupFlag(name) && f->changed()) given.push_back(name);
      }
      groups.emplace_back(std::move(group_name), std::move(given));
    }
  }
  // Stable, so groups of equal name stay in order from `cmd` up to the root.
  std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [group_name, given] : groups) {
    // One flag of a group is allowed; the first group with two or more ends the run.
    if (given.size() < 2) continue;
    std::sort(given.begin(), given.end());
    return UsageError(ExclusiveFlagsError(group_name, given));
  }

  // The action may block (network, stdin, signals): what was written so far
  // must be out first.
  io.out.Flush();
  return cmd.action()(cmd, *positional);
}

}  // namespace

base::Status Execute(Command& root, const std::vector<std::string>& args, base::IOStreams& io,
                     const ErrorReport& report) {
  // Set before anything runs, because the help and completion actions write through cmd.io().
  root.SetIO(&io);
  // Added before the search and before completion, so both can find `help`. A command of that name
  // already in the tree is kept.
  if (FindChild(root, "help") == nullptr) root.AddCommand(NewHelpCmd(root));
  AddCompletionCommands(root);
  // The completion scripts' requests bypass flag parsing: the words are a
  // half-typed command line, not this invocation's own.
  if (IsCompletionRequest(args)) {
    // IsCompletionRequest has shown that `args` is not empty, so skipping the first word is valid.
    Complete(root, std::vector<std::string>(args.begin() + 1, args.end()), args[0] == kCompleteRequest, io);
    return base::Ok();
  }

  FoundCommand found;
  base::Status found_status = FindCommand(root, args, found);
  // The kind is changed before `report` is asked, so the callback sees a usage error.
  if (!found_status) found_status = UsageError(found_status.error());
  if (!found_status && report && report(root, found_status.error())) return base::Fail(base::SilentError());
  if (!found_status) {
    WriteError(io, found_status.error().message);
    // No command was settled on, so a short hint stands in for the usage text that later errors
    // print.
    io.err.Write("Run '" + root.CommandPath() + " --help' for usage.\n");
    return found_status;
  }
  Command& cmd = *found.cmd;
  InitDefaultFlags(cmd);

  auto status = RunCommand(cmd, found.args, io);
  if (!status && !status.error().silent && report && report(root, status.error())) {
    return base::Fail(base::SilentError());
  }
  if (!status && !status.error().silent) {
    WriteError(io, status.error().message);
    io.err.Write(UsageText(cmd) + "\n");
  }
  return status;
}

}  // namespace cli
