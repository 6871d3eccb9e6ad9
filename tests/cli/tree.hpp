// A small command tree for framework tests; the action of `run` records
// what it was called with.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/streams.hpp"
#include "cli/command.hpp"
#include "cli/execute.hpp"

namespace cli::fixture {

// The recording actions hold a reference to this struct, so it must outlive the tree built on it.
// Successive runs add to ran but overwrite args.
struct Calls {
  std::vector<std::string> ran;  // command path of each action run
  Args args;                     // positional arguments of the last run
};

// Builds the tree bottom up: each command is configured in full before std::move hands it to its
// parent, since the local pointer is null afterwards.
inline std::unique_ptr<Command> NewTestTree(Calls& calls) {
  // Each SetAction call below that takes record stores a lambda bound to the same calls, so runs
  // of different commands land in one list in the order they happened.
  auto record = [&calls](Command& cmd, const Args& args) -> base::Status {
    calls.ran.push_back(cmd.CommandPath());
    calls.args = args;
    return base::Ok();
  };
  auto root = std::make_unique<Command>("app");
  root->SetShort("A test app").SetVersion("1.2.3");
  root->PersistentFlags().String("output", 'o', "table", "Output format");
  root->PersistentFlags().Bool("json", '\0', false, "JSON output");
  root->PersistentFlags().Bool("table", '\0', false, "Table output");
  root->MarkFlagsMutuallyExclusive({"json", "table"});

  auto run = std::make_unique<Command>("run [target]");
  run->SetShort("Run something").SetAction(record);
  run->Flags().Int("count", 'c', 0, "How many");
  run->Flags().Float("ratio", '\0', 0, "A ratio");
  run->Flags().StringList("tags", '\0', {}, "Tags");
  run->Flags().String("name", 'n', "", "A name");
  run->Flags().Bool("force", 'f', false, "Force it");
  run->Flags().Bool("yes", 'y', false, "Say yes");
  root->AddCommand(std::move(run));

  auto group = std::make_unique<Command>("group");
  group->SetShort("A group");
  auto leaf = std::make_unique<Command>("leaf");
  leaf->SetShort("A leaf").SetAliases({"lf"}).SetAction(record);
  // Two required flags let a test leave out one or both.
  leaf->Flags().String("kind", '\0', "", "Kind")->SetRequired(true);
  leaf->Flags().String("id", '\0', "", "Id")->SetRequired(true);
  // This default differs from the root's "table", so the value alone tells which of the two flags
  // a lookup found.
  leaf->Flags().String("output", '\0', "plain", "Shadowing output");
  group->AddCommand(std::move(leaf));
  auto secret = std::make_unique<Command>("secret");
  secret->SetShort("Hidden").SetHidden(true).SetAction(record);
  group->AddCommand(std::move(secret));
  root->AddCommand(std::move(group));

  auto exact = std::make_unique<Command>("exact [one]");
  exact->SetShort("Takes one").SetArgCheck(ExactArgs(1)).SetAction(record);
  root->AddCommand(std::move(exact));

  auto fail = std::make_unique<Command>("fail");
  // The two failing actions return at once without recording, so calls.ran gains nothing from
  // them.
  fail->SetShort("Fails").SetAction([](Command&, const Args&) -> base::Status { return base::Fail("boom"); });
  root->AddCommand(std::move(fail));

  auto quiet = std::make_unique<Command>("quiet");
  quiet->SetShort("Fails silently").SetAction([](Command&, const Args&) -> base::Status {
    return base::Fail(base::SilentError());
  });
  root->AddCommand(std::move(quiet));
  return root;
}

// Runs a command line against a fresh test tree.
struct Invocation {
  // Must stay declared before root: members are initialised in this order, and root's initialiser
  // passes calls to NewTestTree. Moving an Invocation would leave the actions writing to the old
  // object's calls.
  Calls calls;
  std::unique_ptr<Command> root;
  base::StringWriter out;
  base::StringWriter err;
  base::StringReader in{""};
  bool ok = false;

  // The command line runs inside the constructor, in the body because the streams are declared
  // after root and exist only by then.
  explicit Invocation(const Args& args) : root(NewTestTree(calls)) {
    base::IOStreams io{out, err, in};
    ok = static_cast<bool>(Execute(*root, args, io));
  }
  // The first line on stderr.
  std::string ErrLine() const { return err.text().substr(0, err.text().find('\n')); }
  // Searches the root's children and their children, depth first. A path_last that matches no
  // command, such as "app", falls through to the root's own lookup.
  Flag* flag(const std::string& path_last, const std::string& name) const {
    for (const auto& c : root->commands()) {
      if (c->Name() == path_last) return c->LookupFlag(name);
      for (const auto& g : c->commands()) {
        if (g->Name() == path_last) return g->LookupFlag(name);
      }
    }
    return root->LookupFlag(name);
  }
};

}  // namespace cli::fixture
