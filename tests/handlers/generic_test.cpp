#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/command.hpp"
#include "handlers/generic.hpp"
#include "openapi/document.hpp"

namespace handlers {
namespace {

TEST(GetFlagValueTest, TextByTypeAndLeftOutRules) {
  cli::Command root("tessaro");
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

TEST(QueryValuesTest, ListsAsTheirStyleWritesThem) {
  cli::Command cmd("find");
  cli::FlagSet& f = cmd.Flags();
  f.StringList("none", 0, {}, "");
  f.StringList("list", 0, {}, "");
  f.String("text", 0, "a b&c", "");
  f.String("query-api-key", 0, "k", "");
  ASSERT_TRUE(f.Lookup("list")->Set("sold,a b"));
  ASSERT_TRUE(f.Lookup("list")->Set("\"x,y|z\""));

  struct Case {
    vandra::ParamMeta param;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {{"status", "array", "list", true, ","}, {"sold", "a%20b", "x%2Cy%7Cz"}},
      {{"status", "array", "list", false, ","}, {"sold,a%20b,x%2Cy%7Cz"}},
      {{"status", "array", "list", false, "|"}, {"sold|a%20b|x%2Cy%7Cz"}},
      {{"status", "array", "list", false, "%20"}, {"sold%20a%20b%20x%2Cy%7Cz"}},
      {{"none", "array", "", false, ","}, {}},
      {{"missing", "array", "", true, ","}, {}},
      {{"text", "string", "", true, ","}, {"a%20b%26c"}},
      // A renamed flag gives the value of the parameter it was made for.
      {{"api-key", "string", "query-api-key", true, ","}, {"k"}},
      {{"list", "string", "", true, ","}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.param.name + " from --" + c.param.flag_name());
    EXPECT_EQ(QueryValues(cmd, c.param), c.want);
  }
}

TEST(FormatNumberTest, ShortestDecimalForm) {
  struct Case {
    double value;
    const char* want;
  };
  const Case cases[] = {
      {2.5, "2.5"},
      {100000, "100000"},
      {1000000, "1e+06"},
      {1234567, "1.234567e+06"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {19.99, "19.99"},
      {-3.25, "-3.25"},
      {1e21, "1e+21"},
      {-1.5e-7, "-1.5e-07"},
      {123456.5, "123456.5"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::infinity(), "+Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(FormatNumber(c.value), c.want);
  }
}

TEST(BuildHandlerMapTest, OneEntryPerNamedOperation) {
  auto op = [](const char* method, const char* id) {
    openapi::Operation o;
    o.method = method;
    o.operation_id = id;
    return o;
  };
  openapi::Document doc;
  doc.paths.push_back({"/invoices", {op("get", "listInvoices"), op("post", "createInvoice")}});
  doc.paths.push_back({"/invoices/{id}", {op("get", ""), op("delete", "listInvoices")}});
  vandra::HandlerMap map = BuildHandlerMap(doc);
  EXPECT_EQ(map.size(), 2u);
  EXPECT_TRUE(map.contains("listInvoices"));
  EXPECT_TRUE(map.contains("createInvoice"));
  EXPECT_FALSE(map.contains(""));
}

}  // namespace
}  // namespace handlers
