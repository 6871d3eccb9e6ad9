// The command tree: commands with flags, subcommands, actions and checks.
// Parsing and running live in execute.hpp, help texts in help.hpp.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/checks.hpp"
#include "base/result.hpp"
#include "base/streams.hpp"
#include "cli/flag.hpp"

namespace cli {

class Command;

using Args = std::vector<std::string>;
// The operation that runs a command with its positional arguments.
using Action = std::function<base::Status(Command& cmd, const Args& args)>;
// A rule on the positional arguments, run before the required-flag check.
using ArgCheck = std::function<base::Status(const Command& cmd, const Args& args)>;

// The candidates completion offers for the next positional argument, given
// the positional arguments typed before it.
using ArgValues = std::function<std::vector<std::string>(const Command& cmd, const Args& before)>;

// Exactly n positional arguments, else "accepts %d arg(s), received %d".
ArgCheck ExactArgs(int n);

// A named entry of a manual page's section: an environment variable, a
// file, an exit status, a field of a request body.
struct ManEntry {
  std::string name;
  std::string text;
};

// What a command's manual page says beyond its help texts (see man.hpp).
struct ManualText {
  // The page's description in place of the long help text; its first
  // paragraph is also the NAME line's. Empty: the help texts serve.
  std::string description;
  // Hidden flags that the page lists among the options all the same.
  std::vector<std::string> shown_flags;
  // Sections of the page's own after the options: free text (paragraphs at
  // empty lines, indented lines kept as they are), then named entries.
  struct Section {
    std::string title;
    std::string text;
    std::vector<ManEntry> entries;
  };
  std::vector<Section> sections;
};

// Makes a command's ManualText; called only when its page is written.
using ManualFn = std::function<ManualText(const Command& cmd)>;

class Command {
 public:
  explicit Command(std::string use);
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  // The use line up to its first space.
  std::string Name() const;
  // The names from the root down, separated by spaces.
  std::string CommandPath() const;

  const std::string& use() const { return use_; }
  const std::string& short_desc() const { return short_; }
  const std::string& long_desc() const { return long_; }
  const std::string& example() const { return example_; }
  const std::vector<std::string>& aliases() const { return aliases_; }
  const std::string& version() const { return version_; }
  bool hidden() const { return hidden_; }
  bool has_action() const { return static_cast<bool>(action_); }
  const Action& action() const { return action_; }
  const ArgCheck& arg_check() const { return arg_check_; }
  const ArgValues& arg_values() const { return arg_values_; }
  const ManualFn& manual() const { return manual_; }

  Command& SetShort(std::string text) {
    short_ = std::move(text);
    return *this;
  }
  Command& SetLong(std::string text) {
    long_ = std::move(text);
    return *this;
  }
  Command& SetExample(std::string text) {
    example_ = std::move(text);
    return *this;
  }
  Command& SetAliases(std::vector<std::string> aliases) {
    aliases_ = std::move(aliases);
    return *this;
  }
  Command& SetVersion(std::string version) {
    version_ = std::move(version);
    return *this;
  }
  Command& SetHidden(bool hidden) {
    hidden_ = hidden;
    return *this;
  }
  Command& SetAction(Action action) {
    action_ = std::move(action);
    return *this;
  }
  Command& SetArgCheck(ArgCheck check) {
    arg_check_ = std::move(check);
    return *this;
  }
  Command& SetArgValues(ArgValues values) {
    arg_values_ = std::move(values);
    return *this;
  }
  Command& SetManual(ManualFn make) {
    manual_ = std::move(make);
    return *this;
  }

  // Own flags, not inherited.
  FlagSet& Flags() {
    DefineDeferredFlags();
    return flags_;
  }
  const FlagSet& Flags() const {
    DefineDeferredFlags();
    return flags_;
  }
  // Defines the command's own flags when something first asks for them
  // (parsing, help, completion, a lookup) instead of now: `define` runs once,
  // before any other flag is added through Flags(). A program with many
  // commands then builds only the flags of the commands it looks at.
  Command& DeferFlags(std::function<void(Command&)> define) {
    TESSARO_ASSERT(!deferred_flags_ && flags_.flags().empty());
    deferred_flags_ = std::move(define);
    return *this;
  }
  // Own persistent flags, inherited by every descendant.
  FlagSet& PersistentFlags() { return persistent_flags_; }
  const FlagSet& PersistentFlags() const { return persistent_flags_; }

  // Looks a flag up by name as the running command sees it: local flags,
  // then own persistent flags, then the ancestors' persistent flags from the
  // parent up. nullptr when there is none.
  Flag* LookupFlag(std::string_view name) const;

  // Marks the named flags as one mutually exclusive group, named by the
  // names joined with single spaces.
  void MarkFlagsMutuallyExclusive(std::vector<std::string> names);
  const std::vector<std::vector<std::string>>& exclusive_groups() const { return exclusive_groups_; }

  // Appends a subcommand (order of addition is kept) and returns it.
  Command& AddCommand(std::unique_ptr<Command> child);
  const std::vector<std::unique_ptr<Command>>& commands() const {
    DefineDeferredCommands();
    return commands_;
  }
  // Adds the subcommands when something first asks for them (finding the
  // command to run, help, completion, suggestions) instead of now: `add`
  // runs once, ahead of any other AddCommand. Commands under a group that
  // a run never enters are then never built. `any_available` tells whether
  // at least one of them will be an available command (IsAvailableCommand),
  // which listings ask of every command; the answer spares building them.
  Command& DeferCommands(std::function<void(Command&)> add, bool any_available) {
    TESSARO_ASSERT(!deferred_commands_ && commands_.empty());
    deferred_commands_ = std::move(add);
    deferred_any_available_ = any_available;
    return *this;
  }
  bool has_deferred_commands() const { return static_cast<bool>(deferred_commands_); }
  bool deferred_any_available() const { return deferred_any_available_; }
  Command* parent() const { return parent_; }
  Command& Root();
  const Command& Root() const;

  // The streams of the running invocation (set on the root by Execute).
  base::IOStreams& io() const;
  void SetIO(base::IOStreams* io) { io_ = io; }

 private:
  std::string use_;
  std::string short_;
  std::string long_;
  std::string example_;
  std::vector<std::string> aliases_;
  std::string version_;
  bool hidden_ = false;
  Action action_;
  ArgCheck arg_check_;
  ArgValues arg_values_;
  ManualFn manual_;
  void DefineDeferredFlags() const;
  void DefineDeferredCommands() const;

  // Defining deferred flags or subcommands does not change what the command
  // is, only when they come into being, so it may happen through a const
  // accessor.
  mutable FlagSet flags_;
  mutable std::function<void(Command&)> deferred_flags_;
  FlagSet persistent_flags_;
  std::vector<std::vector<std::string>> exclusive_groups_;
  mutable std::vector<std::unique_ptr<Command>> commands_;
  mutable std::function<void(Command&)> deferred_commands_;
  bool deferred_any_available_ = false;
  Command* parent_ = nullptr;
  base::IOStreams* io_ = nullptr;
};

// Every flag the command accepts, in definition order: its own flags, its own
// persistent flags, then the persistent flags of its ancestors from the
// parent up; a name already taken hides later flags of that name.
std::vector<Flag*> AllFlags(const Command& cmd);

// The subcommand of `cmd` that `word` names, by its name or one of its
// aliases (matched exactly, in the order the subcommands were added);
// nullptr when there is none.
Command* FindChild(const Command& cmd, std::string_view word);

// The flag of `flags` with this name, or with this shorthand letter ('\0'
// matches none); nullptr when there is none.
Flag* FindFlag(const std::vector<Flag*>& flags, std::string_view name);
Flag* FindFlag(const std::vector<Flag*>& flags, char shorthand);

// The flags help lists under "Flags:" (own flags and own persistent flags),
// sorted by name.
std::vector<Flag*> LocalFlags(const Command& cmd);

// The ancestors' persistent flags not hidden by a flag of the command itself,
// sorted by name.
std::vector<Flag*> InheritedFlags(const Command& cmd);

// Adds the platform's flags when they are missing: `--help`/`-h` ("help for
// <name>") on the command, and `--version`/`-v` on a root that has a version.
void InitDefaultFlags(Command& cmd);

// Whether the command is listed: not hidden, not the platform's help
// command, and either runnable or holding a listed subcommand.
bool IsAvailableCommand(const Command& cmd);

// Whether any subcommand of `cmd` is available; for subcommands not yet
// added, what DeferCommands was told.
bool HasAvailableSubcommands(const Command& cmd);

// Whether `cmd` is the `help` command directly under the root.
bool IsHelpCommand(const Command& cmd);

}  // namespace cli
