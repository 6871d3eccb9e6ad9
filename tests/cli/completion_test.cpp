/*
 * Sends completion requests through the fixture as ordinary command lines and compares the
 * candidates printed. The last word of a request is the one being completed, and the words before
 * it decide which commands, flags or values can follow. A candidate takes one line, with a tab
 * before its description when descriptions are asked for.
 */
#include "cli/completion.hpp"

#include <gtest/gtest.h>

#include "tree.hpp"

namespace cli {
namespace {

// Puts the request word in front of `words`, runs the line and returns its standard output. A
// request must succeed and leave the error stream empty even when there is nothing to offer.
std::string CompleteLine(const Args& words, bool descriptions = true) {
  Args args{descriptions ? kCompleteRequest : kCompleteRequestNoDesc};
  args.insert(args.end(), words.begin(), words.end());
  fixture::Invocation r(args);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.err.text(), "");
  return r.out.text();
}

TEST(CompletionTest, CandidatesForCommandsAndFlags) {
  struct Case {
    Args words;
    const char* want;
  };
  // Flags already given drop out: after "--id 1" the list no longer has --id. The list flag --tags
  // can be repeated and stays. An empty word after --name is the flag's value, so no candidates
  // appear.
  const Case cases[] = {
      {{""},
       "run\tRun something\ngroup\tA group\nexact\tTakes one\nfail\tFails\nquiet\tFails silently\nhelp\tHelp about any "
       "command\ncompletion\tGenerate the autocompletion script for the specified shell\n"},
      {{"gr"}, "group\tA group\n"},
      {{"group", ""}, "leaf\tA leaf\n"},  // the hidden one is left out
      {{"group", "l"}, "leaf\tA leaf\n"},
      {{"-o", "json", "group", "l"}, "leaf\tA leaf\n"},
      {{"run", "--c"}, "--count\tHow many\n"},
      {{"run", "--o"}, "--output\tOutput format\n"},
      {{"group", "leaf", "--"},
       "--help\thelp for leaf\n--id\tId\n--kind\tKind\n--output\tShadowing output\n--json\tJSON "
       "output\n--table\tTable output\n"},
      {{"group", "leaf", "--id", "1", "--"},
       "--help\thelp for leaf\n--kind\tKind\n--output\tShadowing output\n--json\tJSON "
       "output\n--table\tTable output\n"},
      {{"run", "--tags", "a", "--t"}, "--tags\tTags\n--table\tTable output\n"},
      {{"run", "--name", ""}, ""},
      {{"run", "-n", ""}, ""},
      {{"run", "x", ""}, ""},
      {{"help", "gro"}, "group\tA group\n"},
      {{"help", "group", ""}, "leaf\tA leaf\n"},
      {{"nosuch", ""}, ""},
      {{"completion", "f"}, "fish\tGenerate the autocompletion script for fish\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    EXPECT_EQ(CompleteLine(c.words), c.want);
  }
  EXPECT_EQ(CompleteLine({"run", "-"}, true).find("-c\tHow many\n") != std::string::npos, true);
  EXPECT_EQ(CompleteLine({"group", "l"}, false), "leaf\n");
}

// "lf" is no prefix of "leaf", so the alias itself is offered; the word "l" above yields just the
// name.
TEST(CompletionTest, AliasesCompleteWhenTheNameDoesNot) { EXPECT_EQ(CompleteLine({"group", "lf"}), "lf\tA leaf\n"); }

TEST(CompletionTest, ScriptsNameTheProgramAndTheRequest) {
  for (const char* shell : {"bash", "zsh", "fish", "powershell"}) {
    SCOPED_TRACE(shell);
    fixture::Invocation with({"completion", shell});
    ASSERT_TRUE(with.ok);
    // The space at the end matters: without it the search would also match "app __complete_nodesc
    // ".
    EXPECT_NE(with.out.text().find("app __complete "), std::string::npos);
    fixture::Invocation without({"completion", shell, "--no-descriptions"});
    EXPECT_NE(without.out.text().find("app __complete_nodesc "), std::string::npos);
  }
}

}  // namespace
}  // namespace cli
