#include "json/write.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "json/decode.hpp"

namespace json {
namespace {

TEST(WriteTest, NumberForms) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {5000, "5000"},
      {0.5, "0.5"},
      {1.50, "1.5"},
      {1e2, "100"},
      {-2.5, "-2.5"},
      {0.000001, "0.000001"},
      {1e20, "100000000000000000000"},
      {12345678901234567890.0, "12345678901234567000"},
      {1e21, "1e+21"},
      {-1e21, "-1e+21"},
      {1.5e300, "1.5e+300"},
      {0.0000001, "1e-7"},
      {2.5e-9, "2.5e-9"},
      {1.23e-18, "1.23e-18"},
      {1e-10, "1e-10"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {9007199254740993.0, "9007199254740992"},
      {0.1 + 0.2, "0.30000000000000004"},
      {123456.5, "123456.5"},
      {9007199254740991.0, "9007199254740991"},
      {-9007199254740991.0, "-9007199254740991"},
      {4503599627370497.0, "4503599627370497"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(NumberText(c.value), c.text);
    EXPECT_EQ(CompactString(Value::Number(c.value)), c.text);
  }
  // Number text kept as received is written as it is, owned or decoded.
  for (const char* literal : {"18446744073709551616", "-9223372036854775808", "1e400", "-2.5E-999"}) {
    SCOPED_TRACE(literal);
    EXPECT_EQ(CompactString(Value::NumberLiteral(literal)), literal);
    EXPECT_EQ(IndentedString(Value::Array({Value::NumberLiteral(literal)})), std::string("[\n  ") + literal + "\n]");
    EXPECT_EQ(CompactString(*Decode(std::string("{\"n\":") + literal + "}")), std::string("{\"n\":") + literal + "}");
  }
  // Whole numbers take a shorter way; it must agree with the general rule
  // around powers of two and ten up to 2^53 and beyond.
  for (int e = 0; e <= 60; ++e) {
    for (double base : {std::ldexp(1.0, e), std::pow(10.0, e / 3)}) {
      for (double d : {base - 1, base, base + 1, -base, 3 * base + 7}) {
        SCOPED_TRACE(d);
        if (d == 0 || std::fabs(d) >= 1e21) continue;
        EXPECT_EQ(NumberText(d), FixedNotation(ShortestDecimal(d)));
      }
    }
  }
}

TEST(WriteTest, StringEscapes) {
  struct Case {
    std::string input;
    std::string quoted;
  };
  const Case cases[] = {
      {"a<b&c>", R"("a\u003cb\u0026c\u003e")"},
      {"say \"hi\" \\ /", R"("say \"hi\" \\ /")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x01\x1b\x1f\x00", 4), R"("\u0001\u001b\u001f\u0000")"},
      {"\x7f \xC3\xA9 \xF0\x9F\x98\x80", "\"\x7f \xC3\xA9 \xF0\x9F\x98\x80\""},
      {"\xE2\x80\xA8|\xE2\x80\xA9|\xE2\x80\xA7", "\"\\u2028|\\u2029|\xE2\x80\xA7\""},
      {"bad \xFF byte \xE2\x82", R"("bad \ufffd byte \ufffd\ufffd")"},
      {"", R"("")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quoted);
    EXPECT_EQ(CompactString(Value::String(c.input)), c.quoted);
  }
}

TEST(WriteTest, KeysSortByUnsignedBytes) {
  auto value =
      Decode(R"({"amount_due_minor":4,"amount_due":3,"amountMinor":2,"amount":1,"_":5,"B":6,"\u00e9":7,"a":8})");
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(CompactString(*value),
            "{\"B\":6,\"_\":5,\"a\":8,\"amount\":1,\"amountMinor\":2,\"amount_due\":3,"
            "\"amount_due_minor\":4,\"\xC3\xA9\":7}");
}

TEST(WriteTest, IndentedLayout) {
  auto value = Decode(R"({"b":1,"a":{"d":[],"c":{}},"e":[1,"x<y",null]})");
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(IndentedString(*value),
            "{\n"
            "  \"a\": {\n"
            "    \"c\": {},\n"
            "    \"d\": []\n"
            "  },\n"
            "  \"b\": 1,\n"
            "  \"e\": [\n"
            "    1,\n"
            "    \"x\\u003cy\",\n"
            "    null\n"
            "  ]\n"
            "}");
  // Layout characters inside strings are left alone; scalars stand alone.
  auto strings = Decode(R"(["a, b: {c}", [[1]]])");
  ASSERT_TRUE(strings.has_value());
  EXPECT_EQ(IndentedString(*strings), "[\n  \"a, b: {c}\",\n  [\n    [\n      1\n    ]\n  ]\n]");
  EXPECT_EQ(IndentedString(Value::Number(1e21)), "1e+21");
  EXPECT_EQ(IndentedString(Value::Array({})), "[]");
}

TEST(WriteTest, LargeOutputStreamsInPieces) {
  // A writer that counts calls shows the text is not handed over whole.
  class CountingWriter : public base::Writer {
   public:
    void Write(std::string_view data) override {
      ++calls;
      text.append(data);
    }
    int calls = 0;
    std::string text;
  };
  std::vector<Value> items;
  for (int i = 0; i < 50000; ++i) items.push_back(Value::String("item number " + std::to_string(i)));
  Value array = Value::Array(std::move(items));
  CountingWriter out;
  WriteCompact(array, out);
  EXPECT_GT(out.calls, 5);
  EXPECT_EQ(out.text, CompactString(array));
  auto back = Decode(out.text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->size(), 50000u);
}

// Objects with the same keys reuse one sorted order while writing; the
// result must match writing a copy whose members own their keys (so nothing
// is shared), also when key lists repeat in other orders, nest, and come in
// more kinds than are remembered at once.
TEST(WriteTest, RepeatedKeyListsSortLikeFreshOnes) {
  std::string text = "[";
  for (int i = 0; i < 40; ++i) {
    if (i) text += ",";
    const int kind = i % 11;
    text += "{\"k" + std::to_string(kind) + "\":" + std::to_string(i);
    text += i % 2 ? R"(,"b":{"y":1,"x":{"b":2,"a":3}},"a":[{"q":1,"p":2},{"p":3,"q":4}]})"
                  : R"(,"a":[{"p":3,"q":4},{"q":1,"p":2}],"b":{"x":{"a":3,"b":2},"y":1}})";
  }
  text += "]";
  auto decoded = Decode(text);
  ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
  const Value copy = *decoded;
  EXPECT_EQ(IndentedString(*decoded), IndentedString(copy));
  EXPECT_EQ(CompactString(*decoded), CompactString(copy));
  const std::string compact = CompactString(*decoded);
  EXPECT_EQ(compact.substr(0, 70), R"([{"a":[{"p":3,"q":4},{"p":2,"q":1}],"b":{"x":{"a":3,"b":2},"y":1},"k0")");

  // Chains nested deeper than the number of key lists remembered, each level
  // with keys of its own, so that every remembered list is in use at once.
  std::string chain;
  std::string want;
  for (int level = 0; level < 12; ++level) {
    const std::string n = std::to_string(level);
    chain += R"({"z)" + n + R"(":)";
    want += R"({"a)" + n + R"(":)" + n + R"(,"z)" + n + R"(":)";
  }
  chain += "{}";
  want += "{}";
  for (int level = 11; level >= 0; --level) {
    chain += R"(,"a)" + std::to_string(level) + R"(":)" + std::to_string(level) + "}";
    want += "}";
  }
  auto chains = Decode("[" + chain + "," + chain + "," + chain + "]");
  ASSERT_TRUE(chains.has_value()) << chains.error().message;
  const Value chains_copy = *chains;
  EXPECT_EQ(CompactString(*chains), "[" + want + "," + want + "," + want + "]");
  EXPECT_EQ(IndentedString(*chains), IndentedString(chains_copy));
}

// Root arrays shared with a second thread give the one-thread text for any
// batch size, also when batches outgrow their limit and are redone.
TEST(WriteTest, ParallelIndentedMatchesSequential) {
  std::string text = "[";
  for (int i = 0; i < 50; ++i) {
    if (i) text += ",";
    text += i % 4 == 3 ? "[1,{\"z\":\"x<y\",\"a\":[]}]"
            : i % 4 == 2
                ? "{\"big\":1844674407370955161" + std::to_string(i % 10) + ",\"far\":-1e40" + std::to_string(i) + "}"
                : "{\"id\":" + std::to_string(i) + ",\"s\":\"" + std::string(static_cast<std::size_t>(i) * 7, 'x') +
                      "\",\"n\":null}";
  }
  text += "]";
  auto value = Decode(text);
  ASSERT_TRUE(value.has_value());
  const std::string want = IndentedString(*value);  // fewer elements than the default threshold
  ASSERT_NE(want.find("\"big\": 18446744073709551612,\n    \"far\": -1e402"), std::string::npos);
  struct Case {
    std::size_t batch_items;
    std::size_t max_batch_bytes;
  };
  const Case cases[] = {{1, 1 << 20},  {2, 1 << 20}, {3, 1 << 20}, {7, 1 << 20},
                        {49, 1 << 20}, {1, 16},      {3, 300},     {5, 2000}};
  // The same list held as its text goes a piece at a time.
  std::vector<Value> held;
  for (std::size_t piece : {std::size_t{8}, std::size_t{100}, std::size_t{1000}}) {
    auto owner = std::make_shared<std::string>(text);
    StreamDecoder decoder(piece, ListForm::kText);
    while (decoder.Advance(*owner)) {}
    auto list = decoder.Finish(*owner, owner);
    ASSERT_TRUE(list.has_value() && list->text_list() != nullptr);
    held.push_back(std::move(*list));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.batch_items << " items, " << c.max_batch_bytes << " bytes");
    base::StringWriter out;
    WriteIndented(*value, out, ParallelLayout{0, c.batch_items, c.max_batch_bytes});
    EXPECT_EQ(out.text(), want);
    for (const Value& list : held) {
      base::StringWriter pieces;
      WriteIndented(list, pieces, ParallelLayout{0, c.batch_items, c.max_batch_bytes});
      EXPECT_EQ(pieces.text(), want);
    }
  }
}

}  // namespace
}  // namespace json
