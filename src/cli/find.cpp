#include "cli/find.hpp"

#include "cli/errors.hpp"
#include "cli/suggest.hpp"

namespace cli {
namespace {

Flag* FindByName(const std::vector<Flag*>& flags, std::string_view name) {
  for (Flag* f : flags) {
    if (f->name() == name) return f;
  }
  return nullptr;
}

Flag* FindByShorthand(const std::vector<Flag*>& flags, char c) {
  for (Flag* f : flags) {
    if (f->shorthand() != '\0' && f->shorthand() == c) return f;
  }
  return nullptr;
}

bool IsBool(const Flag* f) { return f != nullptr && f->kind() == FlagKind::kBool; }

Command* FindNext(const Command& cmd, const std::string& word) {
  for (const auto& c : cmd.commands()) {
    if (c->Name() == word) return c.get();
    for (const auto& alias : c->aliases()) {
      if (alias == word) return c.get();
    }
  }
  return nullptr;
}

// The positions of the words the command search treats as command words.
std::vector<std::size_t> CommandWordPositions(const std::vector<Flag*>& flags, const Args& args) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& s = args[i];
    if (s == "--") break;
    bool has_eq = s.find('=') != std::string::npos;
    bool takes_next = false;
    if (s.rfind("--", 0) == 0 && !has_eq) {
      takes_next = !IsBool(FindByName(flags, std::string_view(s).substr(2)));
    } else if (s.size() == 2 && s[0] == '-' && !has_eq) {
      takes_next = !IsBool(FindByShorthand(flags, s[1]));
    }
    if (takes_next) {
      // The flag's value is the next word; with nothing after it the skim
      // is over.
      if (args.size() - i - 1 <= 1) break;
      ++i;
      continue;
    }
    if (!s.empty() && s[0] != '-') out.push_back(i);
  }
  return out;
}

std::string FlagDisplayName(const Flag& f) {
  if (f.shorthand() != '\0') return std::string("-") + f.shorthand() + ", --" + f.name();
  return "--" + f.name();
}

base::Status SetFlag(Flag& f, std::string_view value) {
  auto status = f.Set(value);
  if (!status) {
    return base::Fail(InvalidArgumentError(value, FlagDisplayName(f), status.error().message));
  }
  return base::Ok();
}

}  // namespace

Args StripFlags(const Command& cmd, const Args& args) {
  Args out;
  for (std::size_t i : CommandWordPositions(AllFlags(cmd), args)) out.push_back(args[i]);
  return out;
}

base::Status FindCommand(Command& root, const Args& args, FoundCommand& found) {
  Command* cmd = &root;
  Args rest = args;
  while (true) {
    auto positions = CommandWordPositions(AllFlags(*cmd), rest);
    if (positions.empty()) break;
    std::size_t idx = positions.front();
    Command* next = FindNext(*cmd, rest[idx]);
    if (next == nullptr) break;
    rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(idx));
    cmd = next;
  }
  found.cmd = cmd;
  found.args = rest;
  if (cmd->parent() == nullptr && !cmd->arg_check() && !cmd->commands().empty()) {
    Args words = StripFlags(*cmd, rest);
    if (!words.empty()) {
      return base::Fail(UnknownCommandError(words[0], cmd->CommandPath(), SuggestionBlock(*cmd, words[0])));
    }
  }
  return base::Ok();
}

base::Result<Args> ParseFlags(Command& cmd, const Args& args) {
  auto flags = AllFlags(cmd);
  Args positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& s = args[i];
    if (s.size() < 2 || s[0] != '-') {
      positional.push_back(s);
      continue;
    }
    if (s[1] == '-') {
      if (s.size() == 2) {
        positional.insert(positional.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
        break;
      }
      std::string_view name = std::string_view(s).substr(2);
      if (name[0] == '-' || name[0] == '=') return base::Fail(BadFlagSyntaxError(s));
      auto eq = name.find('=');
      std::string_view flag_name = name.substr(0, eq);
      Flag* f = FindByName(flags, flag_name);
      if (f == nullptr) return base::Fail(UnknownFlagError(flag_name));
      if (eq != std::string_view::npos) {
        TESSARO_TRY(SetFlag(*f, name.substr(eq + 1)));
      } else if (f->kind() == FlagKind::kBool) {
        TESSARO_TRY(SetFlag(*f, "true"));
      } else if (i + 1 < args.size()) {
        TESSARO_TRY(SetFlag(*f, args[++i]));
      } else {
        return base::Fail(FlagNeedsArgumentError(s));
      }
      continue;
    }
    // One or more shorthand letters: "-abc", "-ovalue", "-o=value", "-o value".
    std::string_view shorthands = std::string_view(s).substr(1);
    while (!shorthands.empty()) {
      char c = shorthands[0];
      Flag* f = FindByShorthand(flags, c);
      if (f == nullptr) {
        return base::Fail(UnknownShorthandError(shorthands));
      }
      if (shorthands.size() > 2 && shorthands[1] == '=') {
        TESSARO_TRY(SetFlag(*f, shorthands.substr(2)));
        shorthands = {};
      } else if (f->kind() == FlagKind::kBool) {
        TESSARO_TRY(SetFlag(*f, "true"));
        shorthands.remove_prefix(1);
      } else if (shorthands.size() > 1) {
        TESSARO_TRY(SetFlag(*f, shorthands.substr(1)));
        shorthands = {};
      } else if (i + 1 < args.size()) {
        TESSARO_TRY(SetFlag(*f, args[++i]));
        shorthands = {};
      } else {
        return base::Fail(ShorthandNeedsArgumentError(c));
      }
    }
  }
  return positional;
}

}  // namespace cli
