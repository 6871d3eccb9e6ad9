/*
 * Checks how the output format is chosen from flags, a stored default and whether stdout is a
 * terminal, and how values, raw bytes and errors are then written. The choice is tested first on
 * its own through ResolveFormat, then through Print, which gets the same options plus a callback
 * for the stored default. StoredDefault supplies that callback and counts its calls, so a test can
 * tell a flag that settled the matter from a lookup that happened to agree. Output goes to
 * in-memory writers and is compared as exact text, so spacing, key order and final line feeds
 * count.
 */
#include "output/format.hpp"

#include "output/agent_error.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "test_util.hpp"

namespace output {
namespace {

using testing::Parse;

// A stored default output that records whether it was consulted.
struct StoredDefault {
  std::string value;
  int calls = 0;
  // The returned function captures this, so it must not outlive the object or be used after the
  // object is moved.
  DefaultOutputFn Fn() {
    return [this] {
      ++calls;
      return value;
    };
  }
};

// Flags win over -o, and a typed -o wins over the store, which is then not even read. Only the
// stored value bends to the terminal: "table" or an empty string becomes "json" on a pipe, while a
// typed "table" stays "table". Values pass through unvalidated and case-sensitively, so a stored
// "TABLE" on a pipe is not turned into "json".
TEST(ResolveFormatTest, FlagsThenStoredDefaultThenTerminal) {
  struct Case {
    const char* name;
    GlobalOptions options;
    bool tty;
    std::string stored;
    std::string format;
    bool consults_store;
  };
  auto output = [](std::string value) {
    GlobalOptions o;
    o.output_given = true;
    o.output = std::move(value);
    return o;
  };
  GlobalOptions json_and_csv = output("csv");
  json_and_csv.json = true;
  GlobalOptions table_and_yaml = output("yaml");
  table_and_yaml.table = true;
  GlobalOptions not_given;
  not_given.output = "csv";  // a declared default that was not typed
  const Case cases[] = {
      {"--json beats -o", json_and_csv, true, "yaml", "json", false},
      {"--table beats -o", table_and_yaml, false, "csv", "table", false},
      {"-o csv", output("csv"), true, "yaml", "csv", false},
      {"-o table on a pipe", output("table"), false, "", "table", false},
      {"-o empty", output(""), false, "csv", "", false},
      {"-o xml unvalidated", output("xml"), false, "", "xml", false},
      {"stored csv on a terminal", {}, true, "csv", "csv", true},
      {"stored TABLE", {}, false, "TABLE", "TABLE", true},
      {"stored table on a pipe", {}, false, "table", "json", true},
      {"stored table on a terminal", {}, true, "table", "table", true},
      {"stored empty on a pipe", {}, false, "", "json", true},
      {"untyped -o default ignored", not_given, false, "table", "json", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case so that the count starts at zero.
    StoredDefault stored{c.stored};
    EXPECT_EQ(ResolveFormat(c.options, c.tty, stored.Fn()), c.format);
    EXPECT_EQ(stored.calls, c.consults_store ? 1 : 0);
  }
}

// Names match exactly, so "xml" and "JSON" both fall back to the table. JSON sorts keys, putting
// amount before id, while the other forms keep the received order; 1500000 becomes 1.5e+06 in CSV
// and table cells only.
TEST(PrintTest, DispatchesOnTheResolvedFormat) {
  const json::Value value = Parse(R"([{"id":"cus_1","amount":1500000}])");
  struct Case {
    std::string stored;
    std::string out;
  };
  const Case cases[] = {
      {"json", "[\n  {\n    \"amount\": 1500000,\n    \"id\": \"cus_1\"\n  }\n]\n"},
      {"csv", "id,amount\ncus_1,1.5e+06\n"},
      {"yaml", "- id: cus_1\n  amount: 1500000\n"},
      {"xml", "ID     AMOUNT \n-----  -------\ncus_1  1.5e+06\n"},
      {"JSON", "ID     AMOUNT \n-----  -------\ncus_1  1.5e+06\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    base::StringWriter out, err;
    base::StringReader in("");
    base::IOStreams io{out, err, in};
    StoredDefault stored{c.stored};
    EXPECT_TRUE(Print(value, GlobalOptions{}, io, stored.Fn()).has_value());
    EXPECT_EQ(out.text(), c.out);
    EXPECT_EQ(err.text(), "");
  }
}

TEST(PrintTest, JsonOutputOfTheResponseRules) {
  // 9007199254740993 is 2^53 + 1, which a double cannot hold, so its digits survive only if the
  // number is not converted to one.
  const json::Value value = Parse(
      R"({"z":"a<b&c>","tab":"\t","ctl":"\u0001","e":"é","n":[1.50,1e2,0.0000001,1e21,-0,9007199254740993],"o":{},"a":[]})");
  base::StringWriter out;
  ASSERT_TRUE(printJSON(value, out).has_value());
  EXPECT_EQ(out.text(),
            "{\n"
            "  \"a\": [],\n"
            "  \"ctl\": \"\\u0001\",\n"
            "  \"e\": \"\xC3\xA9\",\n"
            "  \"n\": [\n"
            "    1.5,\n    100,\n    1e-7,\n    1e+21,\n    -0,\n    9007199254740993\n"
            "  ],\n"
            "  \"o\": {},\n"
            "  \"tab\": \"\\t\",\n"
            "  \"z\": \"a\\u003cb\\u0026c\\u003e\"\n"
            "}\n");
}

TEST(PrintTest, JsonOnATerminalEscapesC1Controls) {
  const json::Value value = Parse(R"({"a":"\u009b2J\u001b"})");
  for (const bool tty : {true, false}) {
    SCOPED_TRACE(tty);
    base::StringWriter out, err;
    base::StringReader in("");
    base::IOStreams io{out, err, in};
    io.stdout_is_tty = tty;
    GlobalOptions options;
    options.json = true;
    // With --json set the stored default is not consulted, so a null callback is enough.
    ASSERT_TRUE(Print(value, options, io, nullptr).has_value());
    // The second literal is split after \x9B because a hex escape would otherwise take in the
    // following 2.
    EXPECT_EQ(out.text(), tty ? "{\n  \"a\": \"\\u009b2J\\u001b\"\n}\n"
                              : "{\n  \"a\": \"\xC2\x9B"
                                "2J\\u001b\"\n}\n");
  }
}

TEST(PrintTest, UnwritableValuePrintsNothing) {
  // The valid 1 comes first, so a printer that wrote elements as it went would leave partial
  // output before failing on NaN.
  const json::Value value = json::Value::Array({json::Value::Number(1), json::Value::Number(NAN)});
  for (const char* format : {"json", "csv", "yaml", "table"}) {
    SCOPED_TRACE(format);
    base::StringWriter out, err;
    base::StringReader in("");
    base::IOStreams io{out, err, in};
    GlobalOptions options;
    // Without this the format below counts as not typed, and the null callback would be needed.
    options.output_given = true;
    options.output = format;
    auto status = Print(value, options, io, nullptr);
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error().message, "json: unsupported value: NaN");
    EXPECT_EQ(out.text(), "");
  }
}

TEST(PrintRawTest, CopiesBytesAndEndsWithLineFeed) {
  struct Case {
    std::string data;
    std::string out;
  };
  // A line feed is added only when the data is non-empty and does not already end in one; a final
  // carriage return does not count. The binary case gives explicit lengths because a plain literal
  // would stop at its NUL byte.
  const Case cases[] = {
      {"", ""},
      {"{}", "{}\n"},
      {"{}\n", "{}\n"},
      {"x\r", "x\r\n"},
      {std::string("\xFF\0bin", 5), std::string("\xFF\0bin\n", 6)},
      {"\n", "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    base::StringWriter out;
    PrintRaw(c.data, out);
    EXPECT_EQ(out.text(), c.out);
  }
}

TEST(PrintErrorTest, PrefixesTheMessage) {
  base::StringWriter err;
  PrintError("HTTP 404\n{\"error\":\"not found\"}", err);
  EXPECT_EQ(err.text(), "Error: HTTP 404\n{\"error\":\"not found\"}\n");
  GlobalOptions agent;
  agent.agent = true;
  EXPECT_TRUE(IsAgent(agent));
  EXPECT_FALSE(IsAgent(GlobalOptions{}));
}

// The agent's error line may quote the server: every control in it is an
// escape, the C1 ones (which JSON itself leaves raw) included.
TEST(WriteAgentErrorTest, EscapesEveryControl) {
  const AgentError error = AgentErrorFromAnswer(
      502, "{\"error\":{\"code\":\"c\\u009b\",\"message\":\"bad \\u009b2J \\u001b[2J \\u0085 \\u00a0\"}}");
  base::StringWriter err;
  WriteAgentError(error, err);
  EXPECT_EQ(err.text(),
            "{\"error\":{\"code\":\"c\\u009b\",\"message\":\"HTTP 502: bad \\u009b2J \\u001b[2J \\u0085 \xc2\xa0\","
            "\"status\":502}}\n");
}

}  // namespace
}  // namespace output
