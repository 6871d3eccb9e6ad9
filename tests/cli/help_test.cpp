/*
 * Compares complete help and usage texts, spaces included, and then checks the suggestions for
 * mistyped command words. The layout tests share one tree built to hold the awkward cases: hidden
 * entries, an overlong name, commands without an action, and defaults of several types. They pick
 * commands by index, so the order in which the tree is filled is part of the expectations.
 */
#include "cli/help.hpp"

#include <gtest/gtest.h>

#include "cli/suggest.hpp"
#include "tree.hpp"

namespace cli {
namespace {

// Does no work but makes a command runnable. Without an action and without visible subcommands a
// command is listed under the additional help topics instead.
base::Status Nothing(Command&, const Args&) { return base::Ok(); }

// Commands are added in the order make, averyveryverylongname, topic, group, go. The hidden one
// counts, so `go` has index 4.
std::unique_ptr<Command> NewLayoutTree() {
  auto root = std::make_unique<Command>("tool");
  // The spaces and empty lines at the end are there to be trimmed, while the indent before
  // "indented line" must survive.
  root->SetLong("Tool does things.\n\n  indented line  \n\n");
  root->PersistentFlags().String("output", 'o', "table", "Output format");
  root->PersistentFlags().Bool("quiet", '\0', false, "Say less")->SetHidden(true);

  auto cmd = std::make_unique<Command>("make [thing]");
  cmd->SetShort("Make a thing").SetAction(Nothing).SetExample("  tool make cake\n  tool make tea");
  FlagSet& f = cmd->Flags();
  // The backquoted word replaces the type name in the flag column and loses its quotes in the
  // text: "--alpha NAME" and "Alpha NAME to use". The default holds a quote, so it is printed as
  // "x\"y" with the escape.
  f.String("alpha", 'a', "x\"y", "Alpha `NAME` to use");
  f.Bool("beta", '\0', true, "Beta");
  f.Int("gamma", 'g', 7, "Gamma");
  f.Float("delta", '\0', 2.5, "Delta");
  f.StringList("eps", '\0', {"a", "b"}, "Eps");
  f.String("multi", '\0', "", "First line\nsecond line");
  // A zero default is not printed: this line ends after "Zero", whereas gamma shows "(default 7)".
  // The same goes for false and for the empty string.
  f.Int("zero", '\0', 0, "Zero");
  f.String("secret", '\0', "", "Hidden")->SetHidden(true);
  f.Bool("flag", '\0', false, "A `WORD` even for booleans");
  root->AddCommand(std::move(cmd));

  auto long_name = std::make_unique<Command>("averyveryverylongname");
  // Hidden from the list, yet its 21 letters still set the width of the name column there.
  long_name->SetShort("Long").SetHidden(true).SetAction(Nothing);
  root->AddCommand(std::move(long_name));
  auto topic = std::make_unique<Command>("topic");
  topic->SetShort("Only text");
  root->AddCommand(std::move(topic));
  auto group = std::make_unique<Command>("group");
  group->SetShort("Empty group");
  auto hidden_leaf = std::make_unique<Command>("leaf");
  // The only subcommand is hidden, so `group` has nothing to offer and is treated like `topic`.
  hidden_leaf->SetHidden(true).SetAction(Nothing);
  group->AddCommand(std::move(hidden_leaf));
  root->AddCommand(std::move(group));
  auto go = std::make_unique<Command>("go");
  go->SetShort("Go").SetAction(Nothing).SetAliases({"g", "gogo"});
  root->AddCommand(std::move(go));
  // Only the root and `make` get the default help flag. `go` does not, which is why its expected
  // usage has no "Flags:" section.
  for (auto* c : {root.get(), root->commands()[0].get()}) InitDefaultFlags(*c);
  return root;
}

TEST(HelpTest, RootLayout) {
  auto root = NewLayoutTree();
  EXPECT_EQ(HelpText(*root),
            "Tool does things.\n"
            "\n"
            "  indented line\n"
            "\n"
            "Usage:\n"
            "  tool [command]\n"
            "\n"
            "Available Commands:\n"
            "  make                  Make a thing\n"
            "  go                    Go\n"
            "\n"
            "Flags:\n"
            "  -h, --help            help for tool\n"
            "  -o, --output string   Output format (default \"table\")\n"
            "\n"
            "Additional help topics:\n"
            // padded to the longest sibling path, the hidden one included
            "  tool topic                 Only text\n"
            "  tool group                 Empty group\n"
            "\n"
            "Use \"tool [command] --help\" for more information about a command.\n");
}

TEST(HelpTest, CommandLayout) {
  auto root = NewLayoutTree();
  // Flags come out sorted by name, not in the order defined, so delta precedes gamma. The second
  // line of the --multi text is indented to the description column, and the hidden flag is left
  // out.
  EXPECT_EQ(HelpText(*root->commands()[0]),
            "Make a thing\n"
            "\n"
            "Usage:\n"
            "  tool make [thing] [flags]\n"
            "\n"
            "Examples:\n"
            "  tool make cake\n"
            "  tool make tea\n"
            "\n"
            "Flags:\n"
            "  -a, --alpha NAME     Alpha NAME to use (default \"x\\\"y\")\n"
            "      --beta           Beta (default true)\n"
            "      --delta float    Delta (default 2.5)\n"
            "      --eps strings    Eps (default [a,b])\n"
            "      --flag WORD      A WORD even for booleans\n"
            "  -g, --gamma int      Gamma (default 7)\n"
            "  -h, --help           help for make\n"
            "      --multi string   First line\n"
            "                       second line\n"
            "      --zero int       Zero\n"
            "\n"
            "Global Flags:\n"
            "  -o, --output string   Output format (default \"table\")\n");
}

TEST(HelpTest, AliasesAndNoFlagsSections) {
  auto root = NewLayoutTree();
  Command& go = *root->commands()[4];
  EXPECT_EQ(UsageText(go),
            "Usage:\n"
            "  tool go [flags]\n"
            "\n"
            "Aliases:\n"
            "  go, g, gogo\n"
            "\n"
            "Global Flags:\n"
            "  -o, --output string   Output format (default \"table\")\n");
}

TEST(SuggestTest, DistanceAndPrefix) {
  // "invoces" lacks one letter, so the distance is 1. Case is ignored, which makes the next
  // distance 0.
  EXPECT_EQ(Levenshtein("invoces", "invoices", 2), 1u);
  EXPECT_EQ(Levenshtein("INVOICES", "invoices", 2), 0u);
  EXPECT_EQ(Levenshtein("kitten", "sitting", 5), 3u);
  EXPECT_EQ(Levenshtein("abc", "abcdefgh", 2), 3u);  // capped at limit + 1

  fixture::Calls calls;
  auto root = fixture::NewTestTree(calls);
  // `help` is added so that "hel", one letter short of it, has something to match; the row below
  // expects that it is still not suggested.
  auto help = std::make_unique<Command>("help");
  help->SetAction(Nothing);
  root->AddCommand(std::move(help));
  struct Case {
    const char* word;
    std::vector<std::string> want;
  };
  // A word matches by prefix or by a small distance: "e" finds "exact" as a prefix, "grop" finds
  // "group" by one edit. The empty word is a prefix of everything and so lists the commands in
  // tree order.
  const Case cases[] = {
      {"rum", {"run"}},
      {"RUN", {"run"}},
      {"gr", {"group"}},
      {"grop", {"group"}},
      {"xyzzy", {}},
      {"hel", {}},
      {"secret", {}},
      {"e", {"exact"}},
      {"fa", {"fail"}},
      {"quie", {"quiet"}},
      {"", {"run", "group", "exact", "fail", "quiet"}},
      {"ru", {"run"}},  // prefix and distance agree
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(SuggestionsFor(*root, c.word), c.want);
  }
}

}  // namespace
}  // namespace cli
