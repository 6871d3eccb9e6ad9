/*
 * Serves shell completion from both ends: it prints the scripts that shells load, and it answers
 * the request that those scripts send back while the user types. Complete runs the words before
 * the cursor through a Scanner to learn the current command, the flags already given and whether a
 * flag still awaits its value, then decides from that state what to offer. Candidates gather in
 * one list and leave as lines of text, with a tab before the description. The scripts rely on that
 * line format, so a change to it must be made in Complete and in all four scripts together.
 */
#include "cli/completion.hpp"

#include <algorithm>

#include "cli/errors.hpp"
#include "cli/scan.hpp"

namespace cli {
namespace {

// `name` becomes both the subcommand word and the `shell` argument of CompletionScript. An entry
// added to kShells therefore needs a branch there too, or its script comes out empty.
struct Shell {
  const char* name;
  const char* long_text;  // %s stands for the program name
};

// Loading instructions; "%s" is replaced by the program name.
constexpr Shell kShells[] = {
    {"bash",
     "Generate the autocompletion script for the bash shell.\n"
     "\n"
     "To load completions in the current shell session:\n"
     "\n"
     "\tsource <(%s completion bash)\n"
     "\n"
     "To load completions in every new session, add that line to your ~/.bashrc,\n"
     "or write the script once into the directory that bash-completion reads:\n"
     "\n"
     "\t%s completion bash > ~/.local/share/bash-completion/completions/%s\n"
     "\n"
     "Start a new shell for this setup to take effect.\n"},
    {"zsh",
     "Generate the autocompletion script for the zsh shell.\n"
     "\n"
     "Shell completion must be enabled in zsh first; if it is not, add this line\n"
     "to your ~/.zshrc:\n"
     "\n"
     "\tautoload -U compinit; compinit\n"
     "\n"
     "To load completions in the current shell session:\n"
     "\n"
     "\tsource <(%s completion zsh)\n"
     "\n"
     "To load completions in every new session, write the script once into a\n"
     "directory of your $fpath, named after the completion function:\n"
     "\n"
     "\t%s completion zsh > \"${fpath[1]}/_%s\"\n"
     "\n"
     "Start a new shell for this setup to take effect.\n"},
    {"fish",
     "Generate the autocompletion script for the fish shell.\n"
     "\n"
     "To load completions in the current shell session:\n"
     "\n"
     "\t%s completion fish | source\n"
     "\n"
     "To load completions in every new session, write the script once:\n"
     "\n"
     "\t%s completion fish > ~/.config/fish/completions/%s.fish\n"
     "\n"
     "Start a new shell for this setup to take effect.\n"},
    {"powershell",
     "Generate the autocompletion script for powershell.\n"
     "\n"
     "To load completions in the current shell session:\n"
     "\n"
     "\t%s completion powershell | Out-String | Invoke-Expression\n"
     "\n"
     "To load completions in every new session, add the output of the command\n"
     "above to your powershell profile.\n"},
};

// `from` must not be empty, since an empty string is found at every position and the loop would
// not end.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a `to` that contains `from` is not replaced
  // again: "a-b" with "-" to "--" gives "a--b" and stops.
  for (std::size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
  return text;
}

// rfind with start 0 can match only at position 0, so the rest of `s` is not searched. An empty
// prefix fits any string, which is how an empty last word brings up the whole list.
bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// One line of a description, without tabs or line feeds that would break
// the line protocol.
std::string OneLine(const std::string& text) {
  // Without a line feed, find returns npos and substr keeps the whole text.
  std::string out = text.substr(0, text.find('\n'));
  std::replace(out.begin(), out.end(), '\t', ' ');
  std::replace(out.begin(), out.end(), '\r', ' ');
  return out;
}

// One output line of Complete. The description may be empty, and then no tab is written.
struct Candidate {
  std::string name;
  std::string description;
};

// Adds at most one candidate per child of `cmd`, in the order of commands(). The help command has
// its own test, so it is offered even where IsAvailableCommand turns it down.
void AddSubcommandCandidates(const Command& cmd, const std::string& partial, std::vector<Candidate>& out) {
  for (const auto& c : cmd.commands()) {
    if (!IsAvailableCommand(*c) && !IsHelpCommand(*c)) continue;
    std::string name = c->Name();
    if (!StartsWith(name, partial)) {
      // An alias can be completed when the name does not fit.
      auto alias = std::find_if(c->aliases().begin(), c->aliases().end(),
                                [&](const std::string& a) { return StartsWith(a, partial); });
      if (alias == c->aliases().end()) continue;
      // The first alias that fits stands in for the name: for "show" with aliases "ls" and "l",
      // the partial word "l" offers "ls".
      name = *alias;
    }
    out.push_back({name, OneLine(c->short_desc())});
  }
}

// `prefix` is put before each value in the output but takes no part in the match, because
// `partial` holds only the text after it.
void AddValueCandidates(const std::vector<std::string>& values, const std::string& prefix, const std::string& partial,
                        std::vector<Candidate>& out) {
  for (const std::string& v : values) {
    if (StartsWith(v, partial)) out.push_back({prefix + v, ""});
  }
}

}  // namespace

// The emptiness test must come first, as it guards args[0]. Only the first word counts; the same
// text later on the line is an ordinary argument.
bool IsCompletionRequest(const std::vector<std::string>& args) {
  return !args.empty() && (args[0] == kCompleteRequest || args[0] == kCompleteRequestNoDesc);
}

// The scan fills `cmd`, `positional`, `seen`, `after_dashes` and `wants_value`; the branches after
// it test a pending flag value first, then flag words, then `help` paths, then subcommands and
// arguments. The pending value has to come first because a value may itself begin with '-'.
void Complete(Command& root, const std::vector<std::string>& words, bool descriptions, base::IOStreams& io) {
  std::string partial = words.empty() ? std::string() : words.back();
  Command* cmd = &root;
  // Runs before AllFlags reads the command's flags, here for the root and again below for each
  // command the scan reaches.
  InitDefaultFlags(*cmd);
  std::vector<std::string> positional;
  std::vector<const Flag*> seen;
  bool after_dashes = false;
  const Flag* wants_value = nullptr;  // the previous word is this flag, waiting for its value
  // The last word is the one being completed; the scan reads those before it.
  Scanner scan(words, AllFlags(*cmd), ScanMode::kFull, words.empty() ? 0 : words.size() - 1);
  ScanItem item;
  while (scan.Next(item)) {
    // Cleared for each item, so it is still set after the loop only when the flag without a value
    // was the last thing scanned.
    wants_value = nullptr;
    switch (item.kind) {
      case ScanItem::Kind::kArgument: {
        const std::string& w = words[item.index];
        // Once a plain argument or the end-of-flags mark has been seen, later words are arguments
        // even if they match a subcommand's name.
        Command* next = (after_dashes || !positional.empty()) ? nullptr : FindChild(*cmd, w);
        if (next != nullptr) {
          cmd = next;
          InitDefaultFlags(*cmd);
          // The words that follow must be judged by the new command's flags, since these decide
          // which words are flag values.
          scan.SetFlags(AllFlags(*cmd));
        } else {
          positional.push_back(w);
        }
        break;
      }
      case ScanItem::Kind::kEndOfFlags:
        after_dashes = true;
        break;
      case ScanItem::Kind::kFlag:
        seen.push_back(item.flag);
        break;
      case ScanItem::Kind::kMissingValue:
        // The flag counts as given although its value is the word still being typed.
        seen.push_back(item.flag);
        wants_value = item.flag;
        break;
      case ScanItem::Kind::kUnknownFlag:
      case ScanItem::Kind::kBadSyntax:
        // A half-typed line may hold anything; completion goes on past it.
        break;
    }
  }

  std::vector<Candidate> out;
  if (wants_value != nullptr) {
    // A flag's value: the values it is known to take.
    AddValueCandidates(wants_value->values(), "", partial, out);
  } else if (!after_dashes && !partial.empty() && partial[0] == '-') {
    if (const auto eq = partial.find('='); eq != std::string::npos) {
      // "--name=value" in one word: the values, each with the flag before it.
      const Flag* flag = partial.rfind("--", 0) == 0 ? FindFlag(AllFlags(*cmd), partial.substr(2, eq - 2)) : nullptr;
      // For "--output=js", `eq` is 8: the flag looked up is "output", the prefix is "--output="
      // and the partial value is "js", so a value "json" is offered as "--output=json". An unknown
      // flag or a single dash offers nothing.
      if (flag != nullptr) AddValueCandidates(flag->values(), partial.substr(0, eq + 1), partial.substr(eq + 1), out);
    } else {
      // Local flags come before inherited ones, and the output keeps that order.
      std::vector<Flag*> flags = LocalFlags(*cmd);
      auto inherited = InheritedFlags(*cmd);
      flags.insert(flags.end(), inherited.begin(), inherited.end());
      for (const Flag* f : flags) {
        if (f->hidden()) continue;
        bool repeatable = f->kind() == FlagKind::kStringList;
        // A flag already on the line is not offered again, unless it is a list that can be given
        // several times. The comparison is by pointer, so a different flag of the same name does
        // not count as given.
        if (!repeatable && std::find(seen.begin(), seen.end(), f) != seen.end()) continue;
        std::string long_name = "--" + f->name();
        if (StartsWith(long_name, partial)) out.push_back({long_name, OneLine(f->usage())});
        // Shorthands are offered only for a lone "-". That word is also a prefix of each long
        // name, so both forms appear.
        if (partial == "-" && f->shorthand() != '\0') {
          out.push_back({std::string("-") + f->shorthand(), OneLine(f->usage())});
        }
      }
    }
  } else if (IsHelpCommand(*cmd)) {
    // `help <path>` completes command paths from the root.
    Command* target = &root;
    // Each word must name a child of the command before it. One that does not leaves `target`
    // null, and nothing is offered.
    for (const auto& w : positional) {
      target = FindChild(*target, w);
      if (target == nullptr) break;
    }
    if (target != nullptr) AddSubcommandCandidates(*target, partial, out);
  } else {
    // A subcommand can only be the first plain word, so its names are dropped once an argument has
    // been given.
    if (positional.empty()) AddSubcommandCandidates(*cmd, partial, out);
    // The callback receives the arguments typed so far, so its values can depend on them.
    if (cmd->arg_values()) AddValueCandidates(cmd->arg_values()(*cmd, positional), "", partial, out);
  }

  std::string text;
  for (const auto& c : out) {
    text += c.name;
    if (descriptions && !c.description.empty()) text += "\t" + c.description;
    text += "\n";
  }
  io.out.Write(text);
}

// Each branch picks a template whose @PROG@, @REQ@ and @FN@ marks are filled in at the end. A
// shell name that matches no branch yields an empty string.
std::string CompletionScript(const std::string& program, const std::string& shell, bool descriptions) {
  std::string request = descriptions ? kCompleteRequest : kCompleteRequestNoDesc;
  // The name becomes part of shell function names, so "my-tool" turns into "my_tool" there, while
  // @PROG@ keeps the dash.
  std::string fn = ReplaceAll(program, "-", "_");
  std::string script;
  if (shell == "bash") {
    // The slice of COMP_WORDS ends at the cursor word. A lone candidate is returned bare because
    // bash inserts it; descriptions are added only when several are listed. With 80 columns, an
    // entry of 80 or more characters is cut to 75 plus "...)", 79 in all. The second `complete`
    // call serves a bash that rejects `nosort`.
    script = R"SCRIPT(# bash completion for @PROG@
# Candidates come from "@PROG@ @REQ@ <words>": one per line, a tab before its description.

__@FN@_complete() {
    local -a words=("${COMP_WORDS[@]:1:COMP_CWORD}")
    local out
    out=$("${COMP_WORDS[0]}" @REQ@ "${words[@]}" 2>/dev/null) || return 0
    local -a names=() descs=()
    local line
    while IFS= read -r line; do
        [[ -z $line ]] && continue
        names+=("${line%%$'\t'*}")
        if [[ $line == *$'\t'* ]]; then
            descs+=("${line#*$'\t'}")
        else
            descs+=("")
        fi
    done <<< "$out"
    COMPREPLY=()
    if (( ${#names[@]} <= 1 )); then
        COMPREPLY=("${names[@]}")
        return 0
    fi
    # Several candidates: show each with its description, padded to one column.
    local longest=0 name i entry
    for name in "${names[@]}"; do
        (( ${#name} > longest )) && longest=${#name}
    done
    for i in "${!names[@]}"; do
        entry=${names[i]}
        if [[ -n ${descs[i]} ]]; then
            printf -v entry '%-*s  (%s)' "$longest" "${names[i]}" "${descs[i]}"
            if [[ -n ${COLUMNS-} ]] && (( COLUMNS > 10 && ${#entry} >= COLUMNS )); then
                entry="${entry:0:COLUMNS-5}...)"
            fi
        fi
        COMPREPLY+=("$entry")
    done
    return 0
}

if complete -o nosort -F __@FN@_complete @PROG@ 2>/dev/null; then :; else
    complete -F __@FN@_complete @PROG@
fi
)SCRIPT";
  } else if (shell == "zsh") {
    // `reply` is local to the outer function and is filled by the helper through zsh's dynamic
    // scoping. Colons in names are escaped because _describe splits name from description at a
    // colon. When autoloaded, the file's first run must also complete, so it calls the function
    // directly; when sourced, it registers it with compdef.
    script = R"SCRIPT(#compdef @PROG@
# zsh completion for @PROG@
# Candidates come from "@PROG@ @REQ@ <words>": one per line, a tab before its description.

__@FN@_candidates() {
    local -a args
    args=("${(@Q)words[2,CURRENT]}")
    local out
    out=$(${(Q)words[1]} @REQ@ "${args[@]}" 2>/dev/null) || return 0
    local line name
    reply=()
    for line in "${(@f)out}"; do
        [[ -z $line ]] && continue
        name=${line%%$'\t'*}
        name=${name//:/\\:}
        if [[ $line == *$'\t'* ]]; then
            reply+=("$name:${line#*$'\t'}")
        else
            reply+=("$name")
        fi
    done
}

_@FN@() {
    local -a reply
    __@FN@_candidates
    (( ${#reply} )) || return 1
    _describe -V '@PROG@' reply
}

if [[ ${zsh_eval_context[-1]} == loadautofunc ]]; then
    _@FN@ "$@"
else
    compdef _@FN@ @PROG@
fi
)SCRIPT";
  } else if (shell == "fish") {
    // fish itself reads "name<TAB>description" lines, so the output passes through unsplit.
    // Earlier completions for the program are erased first, file names are turned off with -f, and
    // -k keeps the order that Complete wrote.
    script = R"SCRIPT(# fish completion for @PROG@
# Candidates come from "@PROG@ @REQ@ <words>": one per line, a tab before its description.

function __@FN@_complete
    set -l tokens (commandline -opc)
    set -l current (commandline -ct)
    $tokens[1] @REQ@ $tokens[2..-1] $current 2>/dev/null
end

complete -c @PROG@ -e
complete -c @PROG@ -f -k -a '(__@FN@_complete)'
)SCRIPT";
  } else if (shell == "powershell") {
    // Elements that start at or after the cursor are dropped. A partly typed last element is
    // removed and passed again as $last: "prog get po" sends "get" and then "po". The name stands
    // in for a missing description because CompletionResult does not accept an empty tooltip.
    script = R"SCRIPT(# powershell completion for @PROG@
# Candidates come from "@PROG@ @REQ@ <words>": one per line, a tab before its description.

Register-ArgumentCompleter -CommandName '@PROG@' -Native -ScriptBlock {
    param($WordToComplete, $CommandAst, $CursorPosition)

    $elements = @($CommandAst.CommandElements | Where-Object { $_.Extent.StartOffset -lt $CursorPosition })
    $program = $elements[0].ToString()
    $words = @($elements | Select-Object -Skip 1 | ForEach-Object { $_.ToString() })
    if ($WordToComplete -ne '' -and $words.Count -gt 0) {
        $words = @($words | Select-Object -First ($words.Count - 1))
    }
    $last = $WordToComplete
    if ($last -eq '' -and $PSVersionTable.PSVersion -lt [version]'7.3') {
        # Older versions drop empty arguments to native programs.
        $last = '""'
    }
    $out = & $program @REQ@ @words $last 2>$null
    foreach ($line in $out) {
        if ($line -eq '') { continue }
        $parts = $line -split "`t", 2
        $name = $parts[0]
        $desc = if ($parts.Count -gt 1 -and $parts[1] -ne '') { $parts[1] } else { $name }
        [System.Management.Automation.CompletionResult]::new($name, $name, 'ParameterValue', $desc)
    }
}
)SCRIPT";
  }
  script = ReplaceAll(script, "@PROG@", program);
  script = ReplaceAll(script, "@REQ@", request);
  script = ReplaceAll(script, "@FN@", fn);
  return script;
}

void AddCompletionCommands(Command& root) {
  // Execute calls this on each run, so this test also keeps a second run on the same root from
  // adding the command twice.
  if (FindChild(root, "completion") != nullptr) return;
  const std::string program = root.Name();
  // It gets no action of its own, so running `completion` alone makes RunCommand print its help.
  auto completion = std::make_unique<Command>("completion");
  completion->SetShort("Generate the autocompletion script for the specified shell")
      .SetLong("Generate the autocompletion script for " + program +
               " for the specified shell.\nSee each sub-command's help for details on how to use the generated "
               "script.\n");
  for (const Shell& shell : kShells) {
    auto sub = std::make_unique<Command>(shell.name);
    // The action below captures this string by value, since it runs long after the loop has ended.
    std::string name = shell.name;
    sub->SetShort("Generate the autocompletion script for " + name)
        .SetLong(ReplaceAll(shell.long_text, "%s", program))
        .SetArgCheck([](const Command& cmd, const Args& args) -> base::Status {
          if (!args.empty()) return base::Fail(UnknownCommandError(args[0], cmd.CommandPath(), ""));
          return base::Ok();
        })
        .SetAction([name](Command& cmd, const Args&) -> base::Status {
          // Descriptions stay on unless the flag is found and true.
          const Flag* no_desc = cmd.LookupFlag("no-descriptions");
          bool descriptions = no_desc == nullptr || !no_desc->bool_value();
          cmd.io().out.Write(CompletionScript(cmd.Root().Name(), name, descriptions));
          return base::Ok();
        });
    // The flag belongs to each shell's subcommand, not to `completion`, and must be added before
    // `sub` is moved away.
    sub->Flags().Bool("no-descriptions", '\0', false, "disable completion descriptions");
    completion->AddCommand(std::move(sub));
  }
  root.AddCommand(std::move(completion));
}

}  // namespace cli
