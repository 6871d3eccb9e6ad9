/*
 * Builds and searches the tree of commands and gathers the flags that apply at each point in it. A
 * parent owns its subcommands, and each child points back to its parent, which is how paths,
 * inherited flags and the streams on the root are found. Flags and subcommands may be deferred:
 * the accessors run the stored definition on first use, even through a const command. The free
 * functions below work through those accessors, so calling them can bring flags or subcommands
 * into being.
 */
#include "cli/command.hpp"

#include <algorithm>

#include "cli/errors.hpp"

namespace cli {

ArgCheck ExactArgs(int n) {
  return [n](const Command&, const Args& args) -> base::Status {
    if (args.size() != static_cast<std::size_t>(n)) {
      // Arguments are the expected count, then the received one.
      return base::Fail(ArgCountError(static_cast<std::size_t>(n), args.size()));
    }
    return base::Ok();
  };
}

Command::Command(std::string use) : use_(std::move(use)) {}

std::string Command::Name() const {
  auto space = use_.find(' ');
  return space == std::string::npos ? use_ : use_.substr(0, space);
}

std::string Command::CommandPath() const {
  if (parent_ == nullptr) return Name();
  // Recurses up to the root: a child with use "list [name]" under a root "app" gives "app list".
  return parent_->CommandPath() + " " + Name();
}

void Command::DefineDeferredFlags() const {
  if (!deferred_flags_) return;
  // Taken out first: the definitions themselves go through Flags().
  auto define = std::move(deferred_flags_);
  deferred_flags_ = nullptr;
  define(const_cast<Command&>(*this));
}

void Command::DefineDeferredCommands() const {
  if (!deferred_commands_) return;
  auto add = std::move(deferred_commands_);
  // Cleared before the call because `add` uses AddCommand, which comes back here and must find
  // nothing left to run. A moved-from function is not guaranteed to be empty, hence the explicit
  // reset.
  deferred_commands_ = nullptr;
  add(const_cast<Command&>(*this));
}

Flag* Command::LookupFlag(std::string_view name) const {
  if (Flag* f = Flags().Lookup(name)) return f;
  if (Flag* f = persistent_flags_.Lookup(name)) return f;
  for (const Command* c = parent_; c != nullptr; c = c->parent_) {
    if (Flag* f = c->persistent_flags_.Lookup(name)) return f;
  }
  return nullptr;
}

void Command::MarkFlagsMutuallyExclusive(std::vector<std::string> names) {
  exclusive_groups_.push_back(std::move(names));
}

Command& Command::AddCommand(std::unique_ptr<Command> child) {
  DefineDeferredCommands();
  child->parent_ = this;
  commands_.push_back(std::move(child));
  // The reference stays valid as more commands are added: the vector moves the owning pointers,
  // not the commands.
  return *commands_.back();
}

Command& Command::Root() {
  Command* c = this;
  while (c->parent_ != nullptr) c = c->parent_;
  return *c;
}

const Command& Command::Root() const {
  const Command* c = this;
  while (c->parent_ != nullptr) c = c->parent_;
  return *c;
}

// The root must have been given its streams through SetIO first; the pointer is not checked.
base::IOStreams& Command::io() const { return *Root().io_; }

namespace {

bool HasName(const std::vector<Flag*>& flags, const std::string& name) {
  return std::any_of(flags.begin(), flags.end(), [&](const Flag* f) { return f->name() == name; });
}

void AppendNew(std::vector<Flag*>& out, const FlagSet& set) {
  for (const auto& f : set.flags()) {
    // The first flag of a name wins, so the order in which callers append sets decides what hides
    // what. The pointers are borrowed from the set.
    if (!HasName(out, f->name())) out.push_back(f.get());
  }
}

void SortByName(std::vector<Flag*>& flags) {
  std::stable_sort(flags.begin(), flags.end(), [](const Flag* a, const Flag* b) { return a->name() < b->name(); });
}

}  // namespace

std::vector<Flag*> AllFlags(const Command& cmd) {
  std::vector<Flag*> out;
  AppendNew(out, cmd.Flags());
  AppendNew(out, cmd.PersistentFlags());
  for (const Command* c = cmd.parent(); c != nullptr; c = c->parent()) AppendNew(out, c->PersistentFlags());
  return out;
}

Command* FindChild(const Command& cmd, std::string_view word) {
  for (const auto& c : cmd.commands()) {
    if (c->Name() == word) return c.get();
    // Name and aliases are tested child by child, so an earlier child's alias wins over a later
    // child's name.
    if (std::find(c->aliases().begin(), c->aliases().end(), word) != c->aliases().end()) return c.get();
  }
  return nullptr;
}

Flag* FindFlag(const std::vector<Flag*>& flags, std::string_view name) {
  for (Flag* f : flags) {
    if (f->name() == name) return f;
  }
  return nullptr;
}

Flag* FindFlag(const std::vector<Flag*>& flags, char shorthand) {
  // '\0' marks a flag without a shorthand; without this test it would match the first such flag.
  if (shorthand == '\0') return nullptr;
  for (Flag* f : flags) {
    if (f->shorthand() == shorthand) return f;
  }
  return nullptr;
}

std::vector<Flag*> LocalFlags(const Command& cmd) {
  std::vector<Flag*> out;
  AppendNew(out, cmd.Flags());
  AppendNew(out, cmd.PersistentFlags());
  SortByName(out);
  return out;
}

std::vector<Flag*> InheritedFlags(const Command& cmd) {
  std::vector<Flag*> local;
  AppendNew(local, cmd.Flags());
  AppendNew(local, cmd.PersistentFlags());
  std::vector<Flag*> out;
  for (const Command* c = cmd.parent(); c != nullptr; c = c->parent()) {
    for (const auto& f : c->PersistentFlags().flags()) {
      // Checking `out` as well lets a nearer ancestor's flag hide one of the same name further up.
      if (!HasName(local, f->name()) && !HasName(out, f->name())) out.push_back(f.get());
    }
  }
  SortByName(out);
  return out;
}

void InitDefaultFlags(Command& cmd) {
  // Collects the flags anew on each call, so the check for 'v' also sees a help flag just added. A
  // letter taken by an own or inherited flag leaves the default flag with its long name only.
  auto shorthand_free = [&](char c) { return FindFlag(AllFlags(cmd), c) == nullptr; };
  if (cmd.LookupFlag("help") == nullptr) {
    cmd.Flags().Bool("help", shorthand_free('h') ? 'h' : '\0', false, "help for " + cmd.Name());
  }
  if (cmd.parent() == nullptr && !cmd.version().empty() && cmd.LookupFlag("version") == nullptr) {
    cmd.Flags().Bool("version", shorthand_free('v') ? 'v' : '\0', false, "version for " + cmd.Name());
  }
}

bool IsHelpCommand(const Command& cmd) {
  return cmd.parent() != nullptr && cmd.parent()->parent() == nullptr && cmd.Name() == "help";
}

bool IsAvailableCommand(const Command& cmd) {
  if (cmd.hidden() || IsHelpCommand(cmd)) return false;
  if (cmd.has_action()) return true;
  // A group without an action is listed only if something below it is; the recursion ends at
  // commands without subcommands.
  return HasAvailableSubcommands(cmd);
}

bool HasAvailableSubcommands(const Command& cmd) {
  // Must come before commands(), which would run the deferred definition.
  if (cmd.has_deferred_commands()) return cmd.deferred_any_available();
  return std::any_of(cmd.commands().begin(), cmd.commands().end(),
                     [](const std::unique_ptr<Command>& c) { return IsAvailableCommand(*c); });
}

}  // namespace cli
