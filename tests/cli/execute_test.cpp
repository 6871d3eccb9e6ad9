/*
 * Runs whole command lines against a command tree and checks which action ran, what it received
 * and what was printed. An Invocation does the run on construction; afterwards its fields hold the
 * result, both output streams, the recorded calls and the tree, from which flag values can still
 * be read. The tests of deferred flags and subcommands build small trees of their own, because
 * they count how often the callbacks run.
 */
#include <gtest/gtest.h>

#include "cli/help.hpp"
#include "tree.hpp"

namespace cli {
namespace {

using fixture::Invocation;

TEST(ExecuteTest, FindsCommandsAndPositionalArguments) {
  // `ran` is the full path of the command whose action ran, root name included. `positional` is
  // what that action received once command words and flags were taken out.
  struct Case {
    Args args;
    const char* ran;
    Args positional;
  };
  // A "--" ends the flags and is itself dropped, so "-c" and "--x" after it arrive as arguments. A
  // lone "-" and an empty word are arguments as well, and once `run` is found a later "group" is
  // no command word.
  const Case cases[] = {
      {{"run"}, "app run", {}},
      {{"run", "a", "b"}, "app run", {"a", "b"}},
      {{"-o", "json", "run", "x"}, "app run", {"x"}},
      {{"--output", "json", "run"}, "app run", {}},
      {{"--json", "run"}, "app run", {}},
      {{"run", "--", "-c", "--x"}, "app run", {"-c", "--x"}},
      {{"run", "-", "x"}, "app run", {"-", "x"}},
      {{"run", ""}, "app run", {""}},
      {{"group", "leaf", "--id", "1", "--kind", "k"}, "app group leaf", {}},
      {{"group", "lf", "--id=1", "--kind="}, "app group leaf", {}},
      {{"group", "secret"}, "app group secret", {}},
      {{"run", "group"}, "app run", {"group"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Invocation r(c.args);
    ASSERT_TRUE(r.ok) << r.err.text();
    // This has to be an ASSERT: after a mere EXPECT the next line would read ran[0] of an empty
    // vector.
    ASSERT_EQ(r.calls.ran.size(), 1u);
    EXPECT_EQ(r.calls.ran[0], c.ran);
    EXPECT_EQ(r.calls.args, c.positional);
  }
}

TEST(ExecuteTest, ParsesEveryFlagForm) {
  // In "-fyc" the booleans f and y take no value, so c is reached and takes the next word, 0x10,
  // which is 16. In "-nfoo" the rest of the word is the value. The two --tags add up, and the
  // quotes keep "c,d" together as one element.
  Invocation r(
      {"run", "-fyc", "0x10", "--ratio=1e3", "-nfoo", "--tags", "a,b", "--tags=\"c,d\"", "-o=csv", "--json=false"});
  ASSERT_TRUE(r.ok) << r.err.text();
  EXPECT_TRUE(r.flag("run", "force")->bool_value());
  EXPECT_TRUE(r.flag("run", "yes")->bool_value());
  EXPECT_EQ(r.flag("run", "count")->int_value(), 16);
  EXPECT_EQ(r.flag("run", "ratio")->float_value(), 1000.0);
  EXPECT_EQ(r.flag("run", "name")->string_value(), "foo");
  EXPECT_EQ(r.flag("run", "tags")->list_value(), (std::vector<std::string>{"a", "b", "c,d"}));
  EXPECT_EQ(r.flag("run", "output")->string_value(), "csv");
  // changed() tells that the flag was given, not that it is true: --json=false sets it as well.
  EXPECT_TRUE(r.flag("run", "json")->changed());

  // The last value wins; a value may start with a dash.
  Invocation last({"run", "-n", "a", "--name", "-b", "-c", "1", "-c2"});
  ASSERT_TRUE(last.ok) << last.err.text();
  EXPECT_EQ(last.flag("run", "name")->string_value(), "-b");
  EXPECT_EQ(last.flag("run", "count")->int_value(), 2);

  // A local flag hides the inherited one of the same name.
  Invocation shadow({"group", "leaf", "--id", "1", "--kind", "k", "--output", "x"});
  ASSERT_TRUE(shadow.ok) << shadow.err.text();
  EXPECT_EQ(shadow.flag("leaf", "output")->string_value(), "x");
  // The value went to the leaf's own flag alone, so the root's flag of the same name still has its
  // default.
  EXPECT_EQ(shadow.root->LookupFlag("output")->string_value(), "table");
}

TEST(ExecuteTest, ReportsEveryFrameError) {
  struct Case {
    Args args;
    const char* message;
  };
  // A shorthand error quotes the cluster from the failing letter on: in "-fxy" the f is already
  // consumed, which leaves "'x' in -xy". A flag set to an empty value counts as set, so --kind ""
  // leaves just "id" missing. The exclusive group likewise looks at flags given, so --json=false
  // still clashes with --table.
  const Case cases[] = {
      {{"run", "--nope"}, "unknown flag: --nope"},
      {{"run", "--nope=1"}, "unknown flag: --nope"},
      {{"run", "-x"}, "unknown shorthand flag: 'x' in -x"},
      {{"run", "-fxy"}, "unknown shorthand flag: 'x' in -xy"},
      {{"run", "-\xc3\xa9"}, "unknown shorthand flag: '\xc3\xa9' in -\xc3\xa9"},
      {{"run", "--name"}, "flag needs an argument: --name"},
      {{"run", "-n"}, "flag needs an argument: 'n' in -n"},
      {{"run", "-fn"}, "flag needs an argument: 'n' in -n"},
      {{"run", "--count", "ten"}, "invalid argument \"ten\" for \"-c, --count\" flag: parsing \"ten\": invalid syntax"},
      {{"run", "--ratio", "1,5"}, "invalid argument \"1,5\" for \"--ratio\" flag: parsing \"1,5\": invalid syntax"},
      {{"run", "--force=maybe"},
       "invalid argument \"maybe\" for \"-f, --force\" flag: parsing \"maybe\": invalid syntax"},
      {{"run", "--json="}, "invalid argument \"\" for \"--json\" flag: parsing \"\": invalid syntax"},
      {{"run", "--tags", "a\"b"},
       "invalid argument \"a\\\"b\" for \"--tags\" flag: parse error on column 2: bare \" in non-quoted field"},
      {{"run", "---x"}, "bad flag syntax: ---x"},
      {{"run", "--=x"}, "bad flag syntax: --=x"},
      {{"group", "leaf"}, "required flag(s) \"id\", \"kind\" not set"},
      {{"group", "leaf", "--kind", ""}, "required flag(s) \"id\" not set"},
      {{"run", "--table", "--json=false"},
       "if any flags in the group [json table] are set none of the others can be; [json table] were all set"},
      {{"exact"}, "accepts 1 arg(s), received 0"},
      {{"exact", "a", "b"}, "accepts 1 arg(s), received 2"},
      {{"run", "--version"}, "unknown flag: --version"},
      {{"run", "-v"}, "unknown shorthand flag: 'v' in -v"},
      {{"fail"}, "boom"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Invocation r(c.args);
    EXPECT_FALSE(r.ok);
    // The "boom" error comes from the action itself, so that row may have a recorded call. The
    // other errors must stop the run before its action.
    EXPECT_TRUE(r.calls.ran.empty() || std::string(c.message) == "boom");
    EXPECT_EQ(r.ErrLine(), std::string("Error: ") + c.message);
    // Errors and the usage that follows them go to the error stream; standard output stays empty
    // for callers that read it.
    EXPECT_EQ(r.out.text(), "");
  }
}

TEST(ExecuteTest, ErrorOutputShapes) {
  // A flag error: the message, the usage of the command found, an empty line.
  Invocation flag_error({"run", "--nope"});
  // The expectation relies on `run` being the first command in the fixture's tree.
  EXPECT_EQ(flag_error.err.text(), "Error: unknown flag: --nope\n" + UsageText(*flag_error.root->commands()[0]) + "\n");

  // An unknown command: a hint instead of the usage.
  Invocation unknown({"nosuch"});
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.err.text(), "Error: unknown command \"nosuch\" for \"app\"\nRun 'app --help' for usage.\n");

  Invocation suggested({"rum"});
  // "rum" is one edit away from "run", so a suggestion block stands between the message and the
  // hint.
  EXPECT_EQ(suggested.err.text(),
            "Error: unknown command \"rum\" for \"app\"\n\nDid you mean this?\n\trun\n\nRun 'app --help' for usage.\n");

  // A silent error prints nothing but still fails.
  Invocation quiet({"quiet"});
  EXPECT_FALSE(quiet.ok);
  EXPECT_EQ(quiet.err.text(), "");
}

TEST(ExecuteTest, SkimRulesDecideWhatIsACommandWord) {
  // A value flag given last swallows nothing and ends the search at the root.
  Invocation dangling({"--output", "nosuch"});
  EXPECT_TRUE(dangling.ok) << dangling.err.text();
  // An unknown flag is taken to have a value, so "run" is skipped and "x"
  // is the unknown command.
  Invocation skipped({"--bogus", "run", "x"});
  EXPECT_FALSE(skipped.ok);
  EXPECT_EQ(skipped.ErrLine(), "Error: unknown command \"x\" for \"app\"");
  // Below the root, extra words are positional or, without an action, ignored.
  Invocation group({"group", "nosuch"});
  EXPECT_TRUE(group.ok);
  // rfind with position 0 can match just at the start, so a result of 0 means that the text begins
  // with this prefix. The rest of the help is left open.
  EXPECT_EQ(group.out.text().rfind("A group\n\nUsage:\n  app group [command]\n", 0), 0u) << group.out.text();
}

TEST(ExecuteTest, HelpAndVersion) {
  Invocation version({"--version"});
  EXPECT_TRUE(version.ok);
  EXPECT_EQ(version.out.text(), "app version 1.2.3\n");
  // -v is known at the root only; the error table above expects "run -v" to fail as an unknown
  // shorthand.
  Invocation short_version({"-v"});
  EXPECT_EQ(short_version.out.text(), "app version 1.2.3\n");

  // --help wins over everything after the flags parse, even missing flags.
  Invocation help({"group", "leaf", "--help"});
  EXPECT_TRUE(help.ok);
  // The leaf requires --id and --kind, and neither is given here. Help has to be handled before
  // the required flags are checked and before any action runs.
  EXPECT_TRUE(help.calls.ran.empty());
  EXPECT_EQ(help.out.text().rfind("A leaf\n\nUsage:\n  app group leaf [flags]\n\nAliases:\n  leaf, lf\n", 0), 0u)
      << help.out.text();

  Invocation help_cmd({"help", "group", "leaf"});
  // Both ways of asking must give the same bytes, so this compares with the output of the --help
  // run above.
  EXPECT_EQ(help_cmd.out.text(), help.out.text());

  Invocation topic({"help", "nosuch"});
  EXPECT_TRUE(topic.ok);
  EXPECT_EQ(topic.out.text(), "");
  // An unknown topic is not a failure: the run is ok, yet the message and the root's usage go to
  // the error stream.
  EXPECT_EQ(topic.err.text(), "Unknown help topic [`nosuch`]\n" + UsageText(*topic.root));

  Invocation bare({});
  EXPECT_TRUE(bare.ok);
  // With no words at all the root prints its own help: the description, an empty line and the
  // usage.
  EXPECT_EQ(bare.out.text(), "A test app\n\n" + UsageText(*bare.root));
}

TEST(ExecuteTest, OddWordsNeverCrash) {
  const std::string long_word(100000, 'x');
  // The words cover empty and dash-only input, bytes that are not UTF-8, a quote left open, and
  // 100000 letters used in turn as a command, a shorthand cluster, a flag name and a number.
  const Args words[] = {
      {""},
      {"-"},
      {"--"},
      {"---"},
      {"-="},
      {"--="},
      {"-o="},
      {"-\xff"},
      {"\xff\xfe"},
      {"--\xff"},
      {long_word},
      {"-" + long_word},
      {"--" + long_word},
      {"run", "--tags", "\""},
      {"help", "\x01`"},
      {"run", "--count", long_word},
      {"__complete"},
      {"__complete", ""},
      {"__complete", "-", "--", ""},
  };
  for (const Args& args : words) {
    // Nothing is expected of the outcome; a row passes when the call returns.
    Invocation r(args);
    (void)r;
  }
}

// Deferred flags come into being the first time anything asks for the
// command's flags, once, ahead of the help flag; commands nobody looks at
// never define theirs.
TEST(ExecuteTest, DeferredFlagsAreDefinedOnFirstUse) {
  // The callbacks capture `this`, so a Tree must stay where it was constructed. Each block below
  // therefore makes its own Tree in place, which also starts the counters at 0.
  struct Tree {
    std::unique_ptr<Command> root = std::make_unique<Command>("app");
    int defined_get = 0;
    int defined_other = 0;
    std::string ran_with;
    Tree() {
      auto get = std::make_unique<Command>("get");
      get->SetShort("Get one").DeferFlags([this](Command& self) {
        ++defined_get;
        self.Flags().String("id", '\0', "", "Object ID")->SetRequired(true);
      });
      // The lookup result is used without a null check: by the time the action runs, the callback
      // has defined `id` and the command line has been parsed.
      get->SetAction([this](Command& self, const Args&) -> base::Status {
        ran_with = self.LookupFlag("id")->string_value();
        return base::Ok();
      });
      auto other = std::make_unique<Command>("other");
      other->DeferFlags([this](Command& self) {
        ++defined_other;
        self.Flags().Bool("verbose", '\0', false, "");
      });
      other->SetAction([](Command&, const Args&) { return base::Ok(); });
      root->AddCommand(std::move(get));
      root->AddCommand(std::move(other));
    }
    // The writers belong to the caller, who reads them after the run; the empty input and the
    // stream bundle live just for this call.
    base::Status Run(const Args& args, base::StringWriter& out, base::StringWriter& err) {
      base::StringReader in("");
      base::IOStreams io{out, err, in};
      return Execute(*root, args, io);
    }
  };

  {
    Tree t;
    base::StringWriter out, err;
    EXPECT_TRUE(t.Run({"get", "--id", "x1"}, out, err));
    EXPECT_EQ(t.ran_with, "x1");
    // Parsing, the check for required flags and the lookup in the action all need the flags of
    // `get`, yet the callback may run just once.
    EXPECT_EQ(t.defined_get, 1);
    EXPECT_EQ(t.defined_other, 0);
  }
  {
    Tree t;
    base::StringWriter out, err;
    // SetRequired is called inside the callback, so the error shows that deferred flags exist
    // before required flags are checked.
    EXPECT_FALSE(t.Run({"get"}, out, err));
    EXPECT_EQ(err.text().rfind("Error: required flag(s) \"id\" not set\n", 0), 0u) << err.text();
  }
  {
    Tree t;
    base::StringWriter out, err;
    EXPECT_TRUE(t.Run({"get", "--help"}, out, err));
    EXPECT_NE(out.text().find("  -h, --help        help for get\n      --id string   Object ID\n"), std::string::npos)
        << out.text();
    EXPECT_EQ(t.defined_get, 1);
    EXPECT_EQ(t.defined_other, 0);
    // A lookup is a use as well.
    EXPECT_NE(t.root->commands()[1]->LookupFlag("verbose"), nullptr);
    // The first lookup runs the callback and the second must find it done, so the count stays at
    // 1.
    EXPECT_NE(t.root->commands()[1]->LookupFlag("verbose"), nullptr);
    EXPECT_EQ(t.defined_other, 1);
  }
}

// Deferred subcommands are added the first time anything asks for the
// command's subcommands, once, ahead of any added later; a run that never
// enters the group never builds them.
TEST(ExecuteTest, DeferredSubcommandsAreAddedOnFirstUse) {
  // Both variables are shared by reference with the callbacks and outlive each tree, which is
  // destroyed when `run` returns. `added` keeps counting across runs.
  int added = 0;
  bool ran = false;
  auto make_root = [&](bool add_later) {
    auto root = std::make_unique<Command>("app");
    root->SetVersion("1.0.0");
    auto group = std::make_unique<Command>("group");
    // It is called after make_root has returned, so it may refer to `added` and `ran` in the
    // test's body but to nothing local to make_root.
    auto add_leaf = [&](Command& self) {
      ++added;
      auto leaf = std::make_unique<Command>("leaf");
      leaf->SetShort("A leaf").SetAction([&](Command&, const Args&) {
        ran = true;
        return base::Ok();
      });
      self.AddCommand(std::move(leaf));
    };
    // With `true` passed here the root's help can list `group` although the callback has not run,
    // as the count of 0 after --help shows.
    group->SetShort("A group").DeferCommands(add_leaf, true);
    // `later` is added by hand after the callback was registered, and the group's help must still
    // list `leaf` before it.
    if (add_later) {
      auto later = std::make_unique<Command>("later");
      later->SetShort("Added later").SetAction([](Command&, const Args&) { return base::Ok(); });
      group->AddCommand(std::move(later));
    }
    root->AddCommand(std::move(group));
    return root;
  };
  auto run = [&](const Args& args, bool add_later = false) {
    auto root = make_root(add_later);
    base::StringWriter out, err;
    base::StringReader in("");
    base::IOStreams io{out, err, in};
    EXPECT_TRUE(Execute(*root, args, io)) << err.text();
    return out.text();
  };

  run({"--version"});
  EXPECT_EQ(added, 0);
  // The root's listing shows the group from what it was told.
  EXPECT_NE(run({"--help"}).find("  group       A group\n"), std::string::npos);
  EXPECT_EQ(added, 0);
  run({"group", "leaf"});
  EXPECT_TRUE(ran);
  EXPECT_EQ(added, 1);

  // Without this reset the count would carry on from the run before and reach 2.
  added = 0;
  std::string help = run({"group", "--help"}, true);
  EXPECT_EQ(added, 1);
  EXPECT_NE(help.find("  leaf        A leaf\n  later       Added later\n"), std::string::npos) << help;
}

}  // namespace
}  // namespace cli
