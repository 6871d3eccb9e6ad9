#include "output/printers.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "output/format.hpp"
#include "output/yaml.hpp"
#include "test_util.hpp"

namespace output {
namespace {

using testing::Parse;

using PrinterFn = base::Status (*)(const json::Value&, base::Writer&);

std::string Printed(PrinterFn printer, const std::string& json) {
  base::StringWriter out;
  EXPECT_TRUE(printer(Parse(json), out).has_value());
  return out.text();
}

struct Case {
  std::string json;
  std::string out;
};

TEST(TableTest, AlignsColumnsOfAList) {
  EXPECT_EQ(Printed(printTable, R"([{"id":"cus_1","amount":5000},{"id":"cus_22","amount":1500000}])"),
            "ID      AMOUNT \n"
            "------  -------\n"
            "cus_1   5000   \n"
            "cus_22  1.5e+06\n");
}

TEST(TableTest, WidthsInTerminalColumns) {
  // Columns are as wide as their text on a terminal: "café" and "Ödön" take
  // four columns, "日本語" six, "e" with a combining accent one.
  EXPECT_EQ(Printed(printTable, R"([{"name":"café","n":1},{"name":"x","n":22}])"),
            "NAME  N \n"
            "----  --\n"
            "caf\xC3\xA9  1 \n"
            "x     22\n");
  EXPECT_EQ(Printed(printTable, R"([{"name":"日本語","id":"a"},{"name":"Ödön","id":"b"},)"
                                R"({"name":"e\u0301","id":"c"}])"),
            "NAME    ID\n"
            "------  --\n"
            "日本語  a \n"
            "Ödön    b \n"
            "e\xCC\x81       c \n");
  // Multi-byte keys are upper-cased and padded the same way.
  EXPECT_EQ(Printed(printTable, R"([{"été":"a"}])"),
            "\xC3\x89T\xC3\x89\n"
            "---\n"
            "a  \n");
}

TEST(TableTest, HugeCellWidensItsColumn) {
  const std::string big(1000001, 'x');
  const std::string printed = Printed(printTable, R"([{"a":")" + big + R"(","b":1},{"a":"y","b":2}])");
  EXPECT_EQ(printed.find('%'), std::string::npos);
  EXPECT_EQ(printed, "A" + std::string(1000000, ' ') + "  B\n" + std::string(1000001, '-') + "  -\n" + big + "  1\n" +
                         "y" + std::string(1000000, ' ') + "  2\n");
}

TEST(TableTest, Shapes) {
  const Case cases[] = {
      {"[]", "No results.\n"},
      {"null", "No results.\n"},
      {"{}", ""},
      {R"("abc")", "\"abc\"\n"},
      {"[1,2]", "[1,2]\n"},
      {"true", "true\n"},
      {"1000000", "1000000\n"},
      {R"([{"a":1},5])", "[{\"a\":1},5]\n"},
      {R"([{"b":1,"a":"x<y"},"s"])", "[{\"a\":\"x\\u003cy\",\"b\":1},\"s\"]\n"},
      // No columns: the header, the rule and every row are empty lines.
      {R"([{},null])", "\n\n\n\n"},
      {"[null]", "\n\n\n"},
      // Columns are the rows' keys in order of first appearance; a missing
      // key shows <nil>.
      {R"([{},{"a":1}])", "A    \n-----\n<nil>\n1    \n"},
      {R"([{"a":1},{"b":2}])", "A      B    \n-----  -----\n1      <nil>\n<nil>  2    \n"},
      {R"([{"a":1},null])", "A    \n-----\n1    \n<nil>\n"},
      {R"([{"z":1,"a":2},{"a":3,"z":4,"q":5}])", "Z  A  Q    \n-  -  -----\n1  2  <nil>\n4  3  5    \n"},
      {R"([{"note":"two\nlines"}])", "NOTE     \n---------\ntwo\nlines\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(Printed(printTable, c.json), c.out);
  }
}

TEST(TableTest, KeyValueViewOfOneObject) {
  EXPECT_EQ(Printed(printTable, R"({"id":"cus_1","a_key_of_exactly_20c":true,"a_key_longer_than_twenty":null,)"
                                R"("nested":{"b":[1,2],"a":1000000},"caf\u00e9":"x"})"),
            "id                   cus_1\n"
            "a_key_of_exactly_20c true\n"
            "a_key_longer_than_twenty <nil>\n"
            "nested               map[a:1e+06 b:[1 2]]\n"
            "caf\xC3\xA9                 x\n");
}

TEST(CsvTest, Records) {
  const Case cases[] = {
      {"[]", ""},
      {"null", ""},
      {"{}", "\n\n"},
      {R"("abc")", "\"abc\"\n"},
      {"[1,2]", "[1,2]\n"},
      {R"({"name":"Acme, Inc.","note":"say \"hi\""})", "name,note\n\"Acme, Inc.\",\"say \"\"hi\"\"\"\n"},
      {R"([{"a":1500000,"B c":null,"m":{"y":2,"x":1}},{"a":"\\.","B c":" lead","m":"cr\r\nlf"}])",
       "a,B c,m\n1.5e+06,<nil>,map[x:1 y:2]\n\"\\.\",\" lead\",\"cr\r\nlf\"\n"},
      {R"([{"a":""},{"b":1}])", "a,b\n,<nil>\n<nil>,1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(Printed(printCSV, c.json), c.out);
  }
}

// A field that only later records have gets its column in the table and
// in CSV: the columns are the union of the rows' keys, in order of first
// appearance, for decoded lists (whose rows share key values) and for
// values built one by one alike.
TEST(ColumnsTest, UnionOfTheRowsKeys) {
  const std::string list =
      R"([{"id":"cus_1","name":"Ann"},{"id":"cus_2","name":"Bob"},)"
      R"({"name":"Cy","id":"cus_3","phone":"555"},{"id":"cus_4","tax_id":"T4","name":"Di"},{"id":"cus_5"}])";
  const json::Value decoded = Parse(list);
  std::vector<json::Value> rows;
  for (const json::Value& row : decoded.items()) rows.push_back(row);  // copies own their keys
  const json::Value built = json::Value::Array(rows);
  for (const json::Value* value : {&decoded, &built}) {
    SCOPED_TRACE(value == &decoded ? "decoded" : "built");
    base::StringWriter csv;
    ASSERT_TRUE(printCSV(*value, csv).has_value());
    EXPECT_EQ(csv.text(),
              "id,name,phone,tax_id\n"
              "cus_1,Ann,<nil>,<nil>\n"
              "cus_2,Bob,<nil>,<nil>\n"
              "cus_3,Cy,555,<nil>\n"
              "cus_4,Di,<nil>,T4\n"
              "cus_5,<nil>,<nil>,<nil>\n");
    base::StringWriter table;
    ASSERT_TRUE(printTable(*value, table).has_value());
    EXPECT_EQ(table.text(),
              "ID     NAME   PHONE  TAX_ID\n"
              "-----  -----  -----  ------\n"
              "cus_1  Ann    <nil>  <nil> \n"
              "cus_2  Bob    <nil>  <nil> \n"
              "cus_3  Cy     555    <nil> \n"
              "cus_4  Di     <nil>  T4    \n"
              "cus_5  <nil>  <nil>  <nil> \n");
  }
}

// Number text kept as received (integers from 2^53, numbers beyond the
// double range) keeps its digits in every printed form.
TEST(PrintersTest, NumberTextsKeepTheirDigits) {
  const std::string list = R"([{"big":18446744073709551616,"far":1e400,"near":-2.5E-999,"min":-9223372036854775808}])";
  EXPECT_EQ(Printed(printCSV, list), "big,far,near,min\n18446744073709551616,1e400,-2.5E-999,-9223372036854775808\n");
  EXPECT_EQ(Printed(printTable, list),
            "BIG                   FAR    NEAR       MIN                 \n"
            "--------------------  -----  ---------  --------------------\n"
            "18446744073709551616  1e400  -2.5E-999  -9223372036854775808\n");
  EXPECT_EQ(Printed(printTable, R"({"big":18446744073709551616,"far":1e400})"),
            "big                  18446744073709551616\n"
            "far                  1e400\n");
  EXPECT_EQ(Printed(printJSON, list),
            "[\n  {\n    \"big\": 18446744073709551616,\n    \"far\": 1e400,\n    \"min\": -9223372036854775808,\n"
            "    \"near\": -2.5E-999\n  }\n]\n");
  // YAML 1.1 readers take a number with an exponent for a float only with
  // a point before the exponent and a sign in it.
  EXPECT_EQ(Printed(printYAML, "[18446744073709551616,1e400,-2.5E-999,1.5e+400,-1E400]"),
            "- 18446744073709551616\n- 1.0e+400\n- -2.5E-999\n- 1.5e+400\n- -1.0E+400\n");
  // A copy of such a number (no longer in its decoded document) prints too.
  const json::Value copy = json::Value::Array({Parse(list).items()[0]});
  base::StringWriter out;
  EXPECT_TRUE(printCSV(copy, out).has_value());
  EXPECT_EQ(out.text(), Printed(printCSV, list));
}

TEST(CsvTest, QuotingRule) {
  struct QuoteCase {
    std::string field;
    bool quoted;
  };
  const QuoteCase cases[] = {
      {"", false},
      {"plain", false},
      {"map[a:1 b:2]", false},
      {"trailing ", false},
      {"\\", false},
      {"\\.x", false},
      {"\\.", true},
      {"a,b", true},
      {"a\"b", true},
      {"a\rb", true},
      {"a\nb", true},
      {" lead", true},
      {"\tlead", true},
      {"\vlead", true},
      {"\xC2\x85next", true},    // U+0085
      {"\xC2\xA0nbsp", true},    // U+00A0
      {"\xE1\x9A\x80x", true},   // U+1680
      {"\xE2\x80\x80x", true},   // U+2000
      {"\xE2\x80\x8Ax", true},   // U+200A
      {"\xE2\x80\x8Bx", false},  // U+200B is not white space
      {"\xE2\x80\xA8x", true},   // U+2028
      {"\xE2\x80\xAFx", true},   // U+202F
      {"\xE2\x81\x9Fx", true},   // U+205F
      {"\xE3\x80\x80x", true},   // U+3000
      {"\xC3\xA9t\xC3\xA9", false},
  };
  for (const QuoteCase& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(CsvFieldNeedsQuotes(c.field), c.quoted);
  }
  std::string out;
  AppendCsvField("say \"hi\"\r\n", out);
  EXPECT_EQ(out, "\"say \"\"hi\"\"\r\n\"");
}

TEST(YamlTest, BlockStyleInReceivedOrder) {
  const Case cases[] = {
      {"null", "null\n"},
      {"{}", "{}\n"},
      {"[]", "[]\n"},
      {R"("s")", "s\n"},
      {R"([{"a":1}])", "- a: 1\n"},
      {"1500000", "1500000\n"},
      {"[1e21,1e-7,1.5,-0.25,12345678901234567890]", "- 1.0e+21\n- 1.0e-7\n- 1.5\n- -0.25\n- 12345678901234567890\n"},
      {R"({"address":{"country":"DE","city":"Berlin"},"items":[1,2,3],"deleted_at":null,"n":1500000})",
       "address:\n  country: DE\n  city: Berlin\nitems:\n- 1\n- 2\n- 3\ndeleted_at: null\n'n': 1500000\n"},
      {R"({"yes":"no","007":"1e3","":"~","a: b":" x","m":"l1\nl2"})",
       "'yes': 'no'\n'007': '1e3'\n'': '~'\n'a: b': ' x'\nm: \"l1\\nl2\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(Printed(printYAML, c.json), c.out);
  }
}

TEST(YamlTest, QuotesWhatAReaderWouldTakeForAnotherType) {
  struct QuoteCase {
    std::string_view text;
    bool quoted;
  };
  const QuoteCase cases[] = {
      {"", true},       {"yes", true},  {"No", true},   {"ON", true},         {"off", true},        {"y", true},
      {"N", true},      {"TRUE", true}, {"Null", true}, {"~", true},          {"<<", true},         {"=", true},
      {"007", true},    {"0x1F", true}, {"0o17", true}, {"1_000", true},      {".5", true},         {"-.inf", true},
      {".NaN", true},   {"+1", true},   {"1:20", true}, {"2024-01-31", true}, {"yesterday", false}, {"nano", false},
      {"cus_1", false}, {"-", false},   {"x1", false},  {"Oslo", false},      {"~x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(YamlNeedsQuotes(c.text), c.quoted);
  }
}

TEST(YamlTest, SequenceWrittenItemByItemMatchesTheWholeArray) {
  for (const std::string json : {"[]", R"([{"a":1,"b":[]},"x",[1,[2]],{},null])"}) {
    SCOPED_TRACE(json);
    const json::Value value = Parse(json);
    base::StringWriter streamed;
    auto writer = YamlSequenceWriter::Start(streamed);
    ASSERT_TRUE(writer.has_value()) << writer.error().message;
    for (const json::Value& item : value.items()) ASSERT_TRUE(writer->Item(item).has_value());
    ASSERT_TRUE(writer->Finish().has_value());
    EXPECT_EQ(streamed.text(), Printed(printYAML, json));
  }
}

TEST(YamlTest, BatchesOnTwoThreadsWriteTheOneEmittersText) {
  // Items of every kind, strings that need quotes or escapes, and nesting.
  std::string json = "[";
  const char* items[] = {R"({"a":1,"b":[],"c":{}})",
                         R"("yes")",
                         R"("l1\nl2")",
                         "[1,[2,[3]]]",
                         "{}",
                         "null",
                         R"({"k":"x: y","n":-0.5,"e":1e21,"u":"\u00e9\u2028"})",
                         R"("")",
                         "12345678901234567890"};
  for (std::size_t i = 0; i < 40; ++i) {
    if (i) json += ",";
    json += items[i % std::size(items)];
  }
  json += "]";
  const json::Value value = Parse(json);
  base::StringWriter whole;
  ASSERT_TRUE(printYAML(value, whole, YamlLayout{1000, 1000}).has_value());
  for (const YamlLayout layout : {YamlLayout{1, 1}, YamlLayout{2, 3}, YamlLayout{10, 7}, YamlLayout{40, 39}}) {
    SCOPED_TRACE(layout.batch_items);
    base::StringWriter batched;
    ASSERT_TRUE(printYAML(value, batched, layout).has_value());
    EXPECT_EQ(batched.text(), whole.text());
  }
}

// Our own writer takes the usual items and must lay them out exactly as the
// emitter does; it declines everything the emitter would weigh up.
TEST(YamlTest, OwnWriterWritesTheEmittersTextOrDeclines) {
  auto emitted = [](const json::Value& items) {
    base::StringWriter out;
    EXPECT_TRUE(printYAML(items, out, YamlLayout{1000, 1000, false}).has_value());
    return out.text();
  };
  const std::pair<std::string, bool> cases[] = {
      {R"({"id":"cus_1","tags":["a","b"],"empty":[],"obj":{},"meta":{"plan":"pro","deep":{"x":[1,[2,3],{"k":"v"}]}},)"
       R"("list":[{"a":1,"b":[]},{"c":{"d":null}}],"s":"Customer 1 \u00e9","n":-1.5,"t":true,"q":"007","e":"",)"
       R"("y":"yes","u":"a@b.c/d+e-f","big":123456789012345678901234,"f":1e21})",
       true},
      {R"([[1,2],[],{},[[{"a":[[]]}]]])", true},
      {R"("plain")", true},
      {"null", true},
      {R"({"\u00e9t\u00e9":"\u00c0 la carte"})", true},
      {R"({")" + std::string(128, 'k') + R"(":1})", true},
      {R"({")" + std::string(129, 'k') + R"(":1})", false},
      {R"({"a\nb":1})", false},
      {R"({"a\u2028b":1})", false},
      {R"(["a: b","x #y","l1\nl2"," lead","trail ","it's","~","-a","- a","@home","\u65e5\u672c","[x]"])", true},
      {R"({"\t":"\u0000\u007f\u0085\u00a0\ufeff\uffff\ud83d\ude00\"\\","---":"...x","?":"? x"})", true},
  };
  for (const auto& [json, simple] : cases) {
    SCOPED_TRACE(json);
    const json::Value items = Parse("[" + json + "," + json + "]");
    std::string text;
    ASSERT_EQ(FormatSimpleYamlItems(items.items(), text), simple);
    if (simple) {
      EXPECT_EQ(text, emitted(items));
    }
  }
  // Strings of characters the emitter treats in special ways, as keys and
  // values at several depths.
  const std::vector<std::string> alphabet = {
      "a",       "Z",       "0",       "9",       " ",       "_",       ".",
      "@",       "/",       "+",       "-",       ":",       "#",       "'",
      "\\\"",    "\\n",     "\\t",     "~",       "!",       "&",       "*",
      ",",       "[",       "%",       "?",       "{",       "|",       ">",
      "`",       "\\r",     "\\u00e9", "\\u00a0", "\\u0085", "\\u65e5", "\\ud83d\\ude00",
      "\\u2028", "\\ufeff", "\\u007f"};
  std::mt19937 random(7);
  int taken = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string s;
    const int length = static_cast<int>(random() % 8);
    for (int i = 0; i < length; ++i) s += alphabet[random() % alphabet.size()];
    const std::string json = R"({")" + s + R"(":")" + s + R"(","k":[")" + s + R"(",{")" + s + R"(":[]}]})";
    SCOPED_TRACE(json);
    const json::Value items = Parse("[" + json + "]");
    std::string text;
    if (!FormatSimpleYamlItems(items.items(), text)) continue;
    ++taken;
    ASSERT_EQ(text, emitted(items));
  }
  EXPECT_GT(taken, 2000);  // the others have a line break in a key
}

TEST(TerminalTest, ServerControlsAreShownOnlyOnATerminal) {
  using TerminalPrinterFn = base::Status (*)(const json::Value&, base::Writer&, bool);
  const std::string list = R"([{"k\u001b[2J":"a\u001b]0;t\u0007b","t":"x\ty\rz\u009b"}])";
  const std::string object = R"({"k\u001b[2J":"a\u0007","t":"x\ty"})";
  struct TerminalCase {
    const char* name;
    TerminalPrinterFn printer;
    PrinterFn plain;
    std::string json;
    std::string shown;
  };
  const TerminalCase cases[] = {
      {"table", printTable, printTable, list,
       R"(K\x1b[2J        T            )"
       "\n"
       "--------------  -------------\n"
       R"(a\x1b]0;t\x07b  x\ty\rz\u009b)"
       "\n"},
      {"key-value table", printTable, printTable, object,
       R"(k\x1b[2J             a\x07)"
       "\n"
       "t                    x\ty\n"},
      {"csv", printCSV, printCSV, list,
       R"(k\x1b[2J,t)"
       "\n"
       R"(a\x1b]0;t\x07b,x)"
       "\t"
       R"(y\rz\u009b)"
       "\n"},
      // YAML escapes control characters anywhere.
      {"yaml", printYAML, printYAML, object,
       R"("k\e[2J": "a\a")"
       "\n"
       R"(t: "x\ty")"
       "\n"},
      {"text form", printTable, printTable, R"(["\u009b\u001b"])",
       R"(["\u009b\u001b"])"
       "\n"},
  };
  for (const TerminalCase& c : cases) {
    SCOPED_TRACE(c.name);
    const json::Value value = Parse(c.json);
    base::StringWriter terminal;
    ASSERT_TRUE(c.printer(value, terminal, true).has_value());
    EXPECT_EQ(terminal.text(), c.shown);
    // Anywhere else the data stays exact.
    base::StringWriter exact;
    base::StringWriter plain;
    ASSERT_TRUE(c.printer(value, exact, false).has_value());
    ASSERT_TRUE(c.plain(value, plain).has_value());
    EXPECT_EQ(exact.text(), plain.text());
  }
  base::StringWriter exact;
  ASSERT_TRUE(printTable(Parse(list), exact).has_value());
  EXPECT_NE(exact.text().find("a\x1b]0;t\x07"
                              "b  x\ty\rz\xC2\x9B"),
            std::string::npos);
}

TEST(TerminalTest, C1EscapingWriterAcrossPieces) {
  base::StringWriter out;
  {
    C1EscapingWriter escaping(out);
    for (std::string_view piece : {"x\xC2", "\x9By\xC2\x80", "\xC2", "\xA0\xC2\x9F", "", "\xC2"}) {
      escaping.Write(piece);
    }
  }
  // U+00A0 is not a control and stays; a final lone lead byte is kept.
  EXPECT_EQ(out.text(), "x\\u009by\\u0080\xC2\xA0\\u009f\xC2");
}

// `count` records of a list: most share their keys, some come with keys
// of their own (one only near the end), with `gaps` as null or {}, with a
// wide cell, wide characters, control characters, nested values and
// number texts.
std::string VariedList(int count, bool gaps = true) {
  std::mt19937 random(7);
  const char* names[] = {R"(caf\u00e9)", R"(\u65e5\u672c)", R"(a\u001b[2Jb)", R"(tab\tcr\r)",
                         " lead",        R"(q\"uote,d)",    R"(\u009b)"};
  std::string list = "[";
  for (int i = 0; i < count; ++i) {
    if (i) list += i % 5 ? "," : " ,\n ";
    if (gaps && i % 97 == 13) {
      list += i % 2 ? "null" : "{}";
      continue;
    }
    list += R"({"id":"cus_)" + std::to_string(i) + R"(","ok":true,"name":")" + names[random() % 7] + R"(","n":)";
    list += i % 11 ? std::to_string(static_cast<double>(random() % 100000) / 8) : "18446744073709551616";
    if (i % 7 == 0) list += R"(,"meta":{"k":[1,null,"x"]})";
    if (i % 31 == 0) list += R"(,"only_some":true)";
    if (i % 13 == 5) list += R"(,"x":1)";
    if (i == count - 3) list += R"(,"late":")" + std::string(300, 'w') + "\"";
    list += "}";
  }
  return list + "]\n";
}

// Records whose cells take every form a cell has: strings wide, combining
// and with control characters (escaped or not), numbers of every form
// (exponents, -0, beyond the double range, large integers), booleans,
// null, nested values, keys some records lack or repeat (the last value
// counts, and may be narrower than the first).
std::string FormsList(int count) {
  const char* cells[] = {R"("plain")",
                         R"("\u65e5\u672c\u8a9e")",
                         R"("e\u0301\u0301")",
                         R"("\ud83d\ude00 x")",
                         R"("a\u001b[2Jb")",
                         "\"tab\\tnew\\nline\"",
                         R"("\u009b\u0085")",
                         R"("caf\u00e9")",
                         "\"\xE6\x9D\xB1\xE4\xBA\xAC\"",
                         R"("")",
                         "0",
                         "-0",
                         "-0.0",
                         "1e400",
                         "-1e400",
                         "1e-400",
                         "1715000000",
                         "999999",
                         "1000000",
                         "-1.5e-7",
                         "0.1",
                         "1E5",
                         "12.50",
                         "9007199254740993",
                         "-18446744073709551616",
                         "123456789012345678901234567890",
                         "true",
                         "false",
                         "null",
                         "[]",
                         "{}",
                         R"([1,"\u65e5",null,[true]])",
                         R"({"z":1,"a":{"b":"\u001b"},"m":[]})",
                         R"("x")"};
  constexpr int kCells = sizeof cells / sizeof cells[0];
  std::string list = "[";
  for (int i = 0; i < count; ++i) {
    if (i) list += ",";
    if (i % 41 == 40) {
      list += "null";
      continue;
    }
    list += R"({"id":)" + std::to_string(i);
    list += std::string(R"(,"cell":)") + cells[i % kCells];
    list += std::string(R"(,"other":)") + cells[(i * 7 + 3) % kCells];
    if (i % 3 == 0) list += std::string(R"(,"some":)") + cells[(i * 5) % kCells];
    // A repeated key: its first place, its last value.
    if (i % 10 == 4) list += R"(,"cell":"a value wider than the one that counts","other":1)";
    if (i % 17 == 2) list += R"(,"\u00fcber \u65e5":"k")";
    list += "}";
  }
  return list + "]";
}

// Records of one long string each: their cells take nearly the room of
// the text.
std::string LongCellsList(int count) {
  std::string list = "[";
  for (int i = 0; i < count; ++i) {
    list += std::string(i ? "," : "") + R"({"s":")" +
            std::string(static_cast<std::size_t>(200 + i % 7), static_cast<char>('a' + i % 26)) + "\"}";
  }
  return list + "]";
}

// A list held as its text, read a piece at a time, prints in every form
// and on a terminal or not exactly as the decoded list does: columns,
// widths and the text form may depend on any piece. A long decoded list,
// shared with a second thread a run at a time, prints as the held one does.
TEST(PrintersTest, ListsReadInPiecesPrintAsWholeLists) {
  using TerminalPrinterFn = base::Status (*)(const json::Value&, base::Writer&, bool);
  const std::pair<const char*, TerminalPrinterFn> printers[] = {
      {"table", printTable}, {"csv", printCSV}, {"json", printJSON}, {"yaml", printYAML}};
  const std::string varied = VariedList(300);
  const std::size_t middle = varied.find(",{", varied.size() / 2) + 1;
  std::string nulls = "[null";
  for (int i = 1; i < 400; ++i) nulls += ",null";
  nulls += "]";
  struct ListCase {
    const char* name;
    std::string json;
    std::vector<std::size_t> pieces;
  };
  const ListCase cases[] = {
      {"records", varied, {16, 700, 5000}},
      {"records without gaps", VariedList(300, false), {1000}},
      {"not only records", varied.substr(0, middle) + R"("text",)" + varied.substr(middle), {64, 3000}},
      {"nulls", nulls, {10, 100}},
      {"long list", VariedList(5000), {20000}},
      {"every form of cell", FormsList(400), {24, 600, 4000}},
      // Cells that take about as much as the text: more than the room
      // they have beyond the slack, part-way through.
      {"long cells", LongCellsList(300), {2000}},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.name);
    const json::Value whole = Parse(c.json);
    for (std::size_t piece : c.pieces) {
      SCOPED_TRACE(piece);
      const json::Value held = testing::HeldAsText(c.json, piece);
      for (const auto& [name, printer] : printers) {
        for (bool terminal : {false, true}) {
          SCOPED_TRACE(::testing::Message() << name << (terminal ? " on a terminal" : ""));
          base::StringWriter want;
          base::StringWriter got;
          ASSERT_TRUE(printer(whole, want, terminal).has_value());
          ASSERT_TRUE(printer(held, got, terminal).has_value());
          EXPECT_EQ(got.text(), want.text());
        }
      }
      // Never all of it decoded at once.
      EXPECT_FALSE(held.elements_decoded());
      // A table measured while the list was decoded prints the same; so
      // does one measured for the other kind of output, which is ignored;
      // its cells kept, or not, or not all (beyond the room they have).
      for (bool terminal : {false, true}) {
        for (bool measured_for : {false, true}) {
          for (std::optional<std::size_t> slack : {std::optional<std::size_t>(TableSurvey::kCellsSlack),
                                                   std::optional<std::size_t>(0), std::optional<std::size_t>()}) {
            SCOPED_TRACE(::testing::Message()
                         << "table measured while decoded, terminal " << terminal << " measured for " << measured_for
                         << " cells kept " << (slack ? std::to_string(*slack) : "no"));
            TableSurvey survey(measured_for, slack);
            const json::Value observed = testing::HeldAsText(c.json, piece, &survey);
            base::StringWriter want;
            base::StringWriter got;
            ASSERT_TRUE(printTable(whole, want, terminal).has_value());
            ASSERT_TRUE(printTable(observed, got, terminal, survey).has_value());
            EXPECT_EQ(got.text(), want.text());
          }
        }
      }
    }
  }
}

// A survey made while a list was decoded gives the table its widths: the
// rows are not measured again; and, with the cells kept, the rows are not
// read again either. (A survey of another list of as many elements shows
// it: its widths, and its cells when kept, are the ones printed.) A survey
// told other elements than the list's is ignored.
TEST(TableTest, SurveyMadeWhileDecodingGivesTheWidths) {
  auto rows = [](int count, const std::string& first) {
    std::string list = "[";
    for (int i = 0; i < count; ++i) list += std::string(i ? "," : "") + R"({"a":")" + (i ? "x" : first) + R"("})";
    return list + "]";
  };
  const json::Value list = testing::HeldAsText(rows(40, "x"), 64);
  TableSurvey other(false, std::nullopt);
  testing::HeldAsText(rows(40, "wide"), 64, &other);
  base::StringWriter out;
  ASSERT_TRUE(printTable(list, out, false, other).has_value());
  std::string want = "A   \n----\n";
  for (int i = 0; i < 40; ++i) want += "x   \n";
  EXPECT_EQ(out.text(), want);
  TableSurvey kept(false);
  testing::HeldAsText(rows(40, "wide"), 64, &kept);
  base::StringWriter from_cells;
  ASSERT_TRUE(printTable(list, from_cells, false, kept).has_value());
  want = "A   \n----\nwide\n";
  for (int i = 1; i < 40; ++i) want += "x   \n";
  EXPECT_EQ(from_cells.text(), want);
  TableSurvey shorter(false);
  testing::HeldAsText(rows(39, "wide"), 64, &shorter);
  base::StringWriter plain;
  ASSERT_TRUE(printTable(list, plain, false, shorter).has_value());
  want = "A\n-\n";
  for (int i = 0; i < 40; ++i) want += "x\n";
  EXPECT_EQ(plain.text(), want);
}

TEST(CsvTest, LargeOutputIsWrittenInPieces) {
  class CountingWriter : public base::Writer {
   public:
    void Write(std::string_view data) override {
      ++calls;
      text.append(data);
    }
    int calls = 0;
    std::string text;
  };
  std::string json = "[";
  std::string expected = "id\n";
  for (int i = 0; i < 2000; ++i) {
    json += std::string(i ? "," : "") + R"({"id":"row)" + std::to_string(i) + "\"}";
    expected += "row" + std::to_string(i) + "\n";
  }
  json += "]";
  CountingWriter out;
  ASSERT_TRUE(printCSV(Parse(json), out).has_value());
  EXPECT_GT(out.calls, 3);
  EXPECT_EQ(out.text, expected);
}

}  // namespace
}  // namespace output
