/*
 * Checks how flags of a command become the text of a request. getFlagValue gives one flag's text
 * for a stated type, and QueryValues gives the percent-encoded values of a query parameter, one
 * entry per value or all joined in one. Both tests define flags on in-memory commands and compare
 * the results with a table.
 */
#include "cmd/request_options.hpp"

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/command.hpp"

namespace cmd {
namespace {

// Zero, negative zero and false count as left out and come back empty, as do unknown flags and
// flags whose real type differs from the one asked for. NaN is not equal to zero, so it is
// written.
TEST(GetFlagValueTest, TextByTypeAndLeftOutRules) {
  cli::Command root("tessaro");
  // The flags on the root are looked up through the child command. Only "inherited" proves that
  // this works, since a false "agent" is as empty as a missing flag.
  root.PersistentFlags().Bool("agent", 0, false, "");
  root.PersistentFlags().String("inherited", 0, "from-root", "");
  auto& cmd = root.AddCommand(std::make_unique<cli::Command>("list"));
  cli::FlagSet& f = cmd.Flags();
  f.String("empty", 0, "", "");
  f.String("text", 0, "Smith & Sons", "");
  f.Int("zero", 0, 0, "");
  f.Int("negative", 0, -42, "");
  f.Float("fzero", 0, 0.0, "");
  f.Float("fnegzero", 0, -0.0, "");
  f.Float("million", 0, 1e6, "");
  f.Float("nan", 0, std::numeric_limits<double>::quiet_NaN(), "");
  f.Bool("off", 0, false, "");
  f.Bool("on", 0, true, "");

  struct Case {
    const char* name;
    const char* type;
    const char* want;
  };
  const Case cases[] = {
      {"empty", "string", ""},
      {"text", "string", "Smith & Sons"},
      {"inherited", "string", "from-root"},
      {"zero", "integer", ""},
      {"negative", "integer", "-42"},
      {"fzero", "number", ""},
      {"fnegzero", "number", ""},
      {"million", "number", "1e+06"},
      {"nan", "number", "NaN"},
      {"off", "boolean", ""},
      {"on", "boolean", "true"},
      {"agent", "boolean", ""},
      {"missing", "string", ""},
      {"text", "integer", ""},
      {"negative", "number", ""},
      {"on", "string", ""},
      {"text", "array", ""},
      {"negative", "object", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " as " + c.type);
    EXPECT_EQ(getFlagValue(cmd, c.name, c.type), c.want);
  }
}

// Each element is encoded before joining, and the separator goes in as it is. A comma inside an
// element therefore becomes %2C while the joining comma stays bare, which keeps the two apart.
TEST(QueryValuesTest, ListsAsTheirStyleWritesThem) {
  cli::Command cmd("find");
  cli::FlagSet& f = cmd.Flags();
  f.StringList("none", 0, {}, "");
  f.StringList("list", 0, {}, "");
  f.String("text", 0, "a b&c", "");
  f.String("query-api-key", 0, "k", "");
  // Set reads its text as a CSV record and adds to the list. The first call gives "sold" and "a
  // b"; the second gives the single element "x,y|z", because the quotes protect its comma.
  ASSERT_TRUE(f.Lookup("list")->Set("sold,a b"));
  ASSERT_TRUE(f.Lookup("list")->Set("\"x,y|z\""));

  struct Case {
    vandra::ParamMeta param;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {{"status", vandra::ParamType::kArray, "list", true, ","}, {"sold", "a%20b", "x%2Cy%7Cz"}},
      {{"status", vandra::ParamType::kArray, "list", false, ","}, {"sold,a%20b,x%2Cy%7Cz"}},
      {{"status", vandra::ParamType::kArray, "list", false, "|"}, {"sold|a%20b|x%2Cy%7Cz"}},
      {{"status", vandra::ParamType::kArray, "list", false, "%20"}, {"sold%20a%20b%20x%2Cy%7Cz"}},
      {{"none", vandra::ParamType::kArray, "", false, ","}, {}},
      {{"missing", vandra::ParamType::kArray, "", true, ","}, {}},
      {{"text", vandra::ParamType::kString, "", true, ","}, {"a%20b%26c"}},
      // A renamed flag gives the value of the parameter it was made for.
      {{"api-key", vandra::ParamType::kString, "query-api-key", true, ","}, {"k"}},
      {{"list", vandra::ParamType::kString, "", true, ","}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.param.name + " from --" + c.param.flag_name());
    EXPECT_EQ(QueryValues(cmd, c.param), c.want);
  }
}

}  // namespace
}  // namespace cmd
