#include "cli/scan.hpp"

#include <gtest/gtest.h>

#include "tree.hpp"

namespace cli {
namespace {

// The items of a whole scan, one short line each: "arg 2", "end 1",
// "flag force", "flag count=3", "unknown x", "bad 0", "missing name".
std::vector<std::string> Items(const Args& words, ScanMode mode) {
  fixture::Calls calls;
  auto root = fixture::NewTestTree(calls);
  Command& run = *FindChild(*root, "run");
  Scanner scan(words, AllFlags(run), mode);
  std::vector<std::string> out;
  ScanItem item;
  while (scan.Next(item)) {
    std::string name = item.flag != nullptr ? item.flag->name() : std::string(item.name);
    std::string value = item.value ? "=" + std::string(*item.value) : "";
    switch (item.kind) {
      case ScanItem::Kind::kArgument:
        out.push_back("arg " + std::to_string(item.index));
        break;
      case ScanItem::Kind::kEndOfFlags:
        out.push_back("end " + std::to_string(item.index));
        break;
      case ScanItem::Kind::kFlag:
        out.push_back("flag " + name + value);
        break;
      case ScanItem::Kind::kUnknownFlag:
        out.push_back("unknown " + name + value);
        break;
      case ScanItem::Kind::kBadSyntax:
        out.push_back("bad " + std::to_string(item.index));
        break;
      case ScanItem::Kind::kMissingValue:
        out.push_back("missing " + name);
        break;
    }
  }
  return out;
}

TEST(ScanTest, FullAndSkimReadings) {
  struct Case {
    Args words;
    std::vector<std::string> full;
    std::vector<std::string> skim;
  };
  const Case cases[] = {
      {{"a", "-", "", "b"}, {"arg 0", "arg 1", "arg 2", "arg 3"}, {"arg 0", "unknown ", "arg 2", "arg 3"}},
      {{"--count", "3", "x", "--force"},
       {"flag count=3", "arg 2", "flag force"},
       {"flag count=3", "arg 2", "flag force"}},
      // A value-taking flag with at most one word after it ends a skim.
      {{"-c", "3"}, {"flag count=3"}, {}},
      {{"--name=v", "-n", "w", "x"}, {"flag name=v", "flag name=w", "arg 3"}, {"flag name", "flag name=w", "arg 3"}},
      // Clusters: booleans, then a value from the rest of the word or the next word.
      {{"-fyc5", "-fc", "7", "-o=csv", "x"},
       {"flag force", "flag yes", "flag count=5", "flag force", "flag count=7", "flag output=csv", "arg 4"},
       {"unknown fyc5", "unknown fc", "arg 2", "unknown o", "arg 4"}},
      // Unknown flags: the skim lets a lone one take the next word.
      {{"--nope", "v", "w", "-zq"},
       {"unknown nope", "arg 1", "arg 2", "unknown zq"},
       {"unknown nope=v", "arg 2", "unknown zq"}},
      {{"---x", "--=y", "--count"}, {"bad 0", "bad 1", "missing count"}, {"unknown -x=--=y"}},
      {{"x", "--", "-f", "--"}, {"arg 0", "end 1", "arg 2", "arg 3"}, {"arg 0"}},
      {{"-fn"}, {"flag force", "missing name"}, {"unknown fn"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    EXPECT_EQ(Items(c.words, ScanMode::kFull), c.full);
    EXPECT_EQ(Items(c.words, ScanMode::kSkim), c.skim);
  }
}

TEST(ScanTest, FindChildAndFindFlag) {
  fixture::Calls calls;
  auto root = fixture::NewTestTree(calls);
  Command& group = *FindChild(*root, "group");
  EXPECT_EQ(FindChild(group, "lf"), FindChild(group, "leaf"));
  EXPECT_EQ(FindChild(group, "le"), nullptr);
  EXPECT_EQ(FindChild(*root, ""), nullptr);
  // The leaf's own --output hides the root's persistent one.
  auto flags = AllFlags(*FindChild(group, "leaf"));
  EXPECT_EQ(FindFlag(flags, "output")->DefaultText(), "plain");
  EXPECT_EQ(FindFlag(flags, 'o'), nullptr);
  EXPECT_EQ(FindFlag(flags, '\0'), nullptr);
  EXPECT_EQ(FindFlag(AllFlags(*root), 'o')->name(), "output");
}

}  // namespace
}  // namespace cli
