#include "jq/filter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace jq {
namespace {

// What a run gives, as one text: each result's compact JSON on a line, then
// the failure's message, if any.
class Collected {
 public:
  Filter::ResultFn Each() {
    return [this](const Output& result) {
      text_ += result.Text(false) + "\n";
      return base::Ok();
    };
  }
  std::string With(const base::Status& status) const {
    return status ? text_ : text_ + "error: " + status.error().message;
  }

 private:
  std::string text_;
};

const Filter::MessageFn kQuiet = [](std::string_view) {};

// The program over `body` read whole by jv_parse_sized (RunText).
std::string Whole(Filter& filter, std::string body) {
  Collected got;
  return got.With(filter.RunText(body, got.Each(), kQuiet));
}

// The program over `body` fed to a reader in pieces of `step` bytes.
std::string Pieces(Filter& filter, std::string_view body, std::size_t step) {
  TextReader reader = filter.Reader();
  for (std::size_t at = 0; at < body.size(); at += step) reader.Feed(body.substr(at, step));
  auto input = reader.Finish();
  if (!input) return "error: " + input.error().message;
  Collected got;
  return got.With(filter.Run(*input, got.Each(), kQuiet));
}

std::string List(int count) {
  std::string text = "[";
  for (int i = 0; i < count; ++i) {
    if (i) text += ",\n ";
    text += R"({"id":"cus_)" + std::to_string(i) + R"(","name":"caf\u00e9 \"b\"","n":)" + std::to_string(i * 1.5) +
            R"(,"tags":["a","b"],"meta":{"k":null,"z":true}})";
  }
  return text + "]\n";
}

struct Case {
  const char* name;
  std::string body;
  const char* want;  // what the whole text gives, when pinned here
};

// Texts jq reads, JSON or not, each a way the reading could go wrong.
std::vector<Case> Bodies() {
  const std::string list = List(200);
  const std::string deep = std::string(300, '[') + std::string(300, ']');
  return {
      {"list", list, nullptr},
      {"object, spaces around", "  {\"b\":1,\"a\":[1,2,{}]}\n\n", "{\"b\":1,\"a\":[1,2,{}]}\n"},
      {"number at the end", "123", "123\n"},
      {"numbers", "[-0, 0.1, 1e400, -1e400, 18446744073709551617, 2.5e-999, 1E2]", nullptr},
      {"string, literals", "[\"\\u00e9\\ud83d\\ude00\\n\", true, false, null]", nullptr},
      {"duplicate keys", "{\"a\":1,\"b\":2,\"a\":3}", "{\"a\":3,\"b\":2}\n"},
      {"empty", "", "error: jq: the answer is not JSON: Expected JSON value (while parsing '')"},
      {"spaces only", " \r\n\t ", nullptr},
      {"cut list", list.substr(0, list.size() / 2), nullptr},
      {"cut string", "\"abc", nullptr},
      {"cut literal", "[tru", nullptr},
      {"cut number", "[1.5e", nullptr},
      {"not JSON", "<html><body>Service Unavailable</body></html>", nullptr},
      {"two values", "[1] [2]",
       "error: jq: the answer is not JSON: Unexpected extra JSON values (while parsing '[1] [2]')"},
      {"two numbers", "1 2", nullptr},
      {"value then garbage", "[1] x", nullptr},
      {"value then garbage, long", list + "}", nullptr},
      {"several values after a long one", list + list, nullptr},
      {"invalid UTF-8 in a string", "[\"a\xff\xfe" "b\", \"\xc3\"]", nullptr},
      {"invalid UTF-8 outside strings", "[1,\xff]", nullptr},
      {"lone surrogate", "\"\\ud800x\"", nullptr},
      {"bad escape", "\"\\q\"", nullptr},
      {"NUL byte", std::string("[1,\0 2]", 7), nullptr},
      {"control characters", "\x1b[2Jnot json", nullptr},
      {"long, multi-byte excerpt", std::string("\xc3\xa9\xc3\xa9") + std::string(57, 'x') + "\xe2\x82\xac!", nullptr},
      {"byte order mark", "\xef\xbb\xbf[1]", "[1]\n"},
      {"byte order mark alone", "\xef\xbb\xbf", nullptr},
      {"cut byte order mark", "\xef\xbb", nullptr},
      {"malformed byte order mark", "\xef\xbbx[1]", nullptr},
      // After a record separator jq's parser returns nothing: before a
      // value the text then holds none, after one the rest is not read.
      {"separator first", "\x1e[1]",
       "error: jq: the answer is not JSON: Expected JSON value (while parsing '\\x1e[1]')"},
      {"separator after a value", "[1]\x1e[2]", "[1]\n"},
      {"separator after a value, garbage", "1 \x1e }}}", "1\n"},
      {"separator inside a list", "[1,\x1e 2]", nullptr},
      {"separator inside a string", "\"a\x1e\"", nullptr},
      {"separator alone", "\x1e", nullptr},
      // A separator that ends a number returns the number, not nothing.
      {"separator ends a number", "1\x1e" "2", nullptr},
      {"separator ends a number of NUL bytes", std::string("\0\0\x1e" "2", 4), nullptr},
      {"deep", deep, nullptr},
      {"too deep", std::string(10000, '[') + std::string(10000, ']'), nullptr},
      {"unfinished deep", std::string(10000, '['), nullptr},
  };
}

// Reading a text a piece at a time gives what reading it whole gives, to
// the byte: the same results, and for a text that is not one JSON value
// the same message, wherever the pieces are cut.
TEST(TextReaderTest, PiecesGiveWhatTheWholeTextGives) {
  auto filter = Filter::Compile(".");
  ASSERT_TRUE(filter) << filter.error().message;
  for (const Case& c : Bodies()) {
    const std::string whole = Whole(*filter, c.body);
    if (c.want != nullptr) {
      EXPECT_EQ(whole, c.want) << c.name;
    }
    for (std::size_t step : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, c.body.size() + 1}) {
      SCOPED_TRACE(testing::Message() << c.name << ", pieces of " << step);
      EXPECT_EQ(Pieces(*filter, c.body, step), whole);
    }
  }
}

// The whole text read at once (TextReader::ReadWhole), what follows the
// text in its buffer not its own: what the program gives, and whether
// simdjson read the text.
std::string ReadWhole(Filter& filter, const std::string& body, bool& fast) {
  std::string held = body + std::string(TextReader::kPadding, 'x');
  bool released = false;
  auto input = filter.Reader().ReadWhole(std::string_view(held.data(), body.size()), [&released] { released = true; });
  EXPECT_TRUE(released);
  fast = input && input->read_fast();
  if (!input) return "error: " + input.error().message;
  Collected got;
  return got.With(filter.Run(*input, got.Each(), kQuiet));
}

std::string Nested(int depth, const std::string& open, const std::string& close) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += open;
  text += "1";
  for (int i = 0; i < depth; ++i) text += close;
  return text;
}

// simdjson's reading gives what jq's parser gives, to the byte, wherever
// the two read numbers, strings, keys and nesting; where they could
// differ, jq's parser reads the text. Each text is also read by jq's
// parser a piece at a time, and by RunText.
TEST(TextReaderTest, ReadWholeGivesWhatJqsParserGives) {
  std::string wide = "{";
  for (int i = 0; i < 3000; ++i) wide += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
  wide += "}";
  const std::string long_key = "\"" + std::string(100, 'k') + "\"";
  const std::string big = List(5000);
  struct FastCase {
    const char* name;
    std::string body;
    bool fast;  // read by simdjson
  };
  const FastCase cases[] = {
      {"2^53 and around", "[9007199254740991,9007199254740992,9007199254740993,9007199254740995,-9007199254740993]",
       true},
      {"2^63 and around", "[9223372036854775807,9223372036854775808,-9223372036854775808,9223372036854775809]", true},
      {"below -2^63", "-9223372036854775809", false},
      {"2^64 and below", "[18446744073709551615,18446744073709551614,18446744073709550591,18446744073709550593]",
       true},
      {"2^64", "18446744073709551616", false},
      {"30 digits", "123456789012345678901234567890", false},
      {"long fraction", "3.14159265358979323846264338327950288419716939937510582097494459", true},
      {"halfway cases", "[9007199254740993.0,0.1000000000000000055511151231257827021181583404541015625,"
                        "2.2250738585072011e-308,7.0e-10,1.00000000000000011102230246251565404236316680908203125]",
       true},
      {"tiny", "[1e-400,-1e-400,5e-324,2e-324,3e-324,2.4703282292062328e-324]", true},
      {"huge", "[1e308,1.7976931348623157e308,-1.7976931348623157e308,1.7976931348623158e308]", true},
      {"past the largest", "1e309", false},
      {"minus zero", "-0", false},
      {"minus zero in a list", "[0,-0 ,1]", false},
      {"minus zero in a string", "[\"a-0\"]", false},
      {"minus zero written as a float", "[-0.0,-0e5,0e-5,-0.0e-999]", true},
      {"dates", "[\"2024-01-05\",-1,-10,-0.5]", true},
      {"escaped NUL", "[\"a\\u0000b\"]", true},
      {"surrogate pair", "\"\\ud83d\\ude00\"", true},
      {"lone high surrogate", "\"\\ud800\"", false},
      {"high surrogate, then no low one", "\"\\ud800\\u0041\"", false},
      {"lone low surrogate", "\"\\udc00\"", false},
      {"raw unit separator", "[\"a\x1f\"]", false},
      {"raw DEL and C1", "[\"\x7f\xc2\x85\"]", true},
      {"every escape", R"(["\"\\\/\b\f\n\r\t\u00e9\u20ac"])", true},
      {"duplicate keys, nested", R"({"a":1,"b":{"x":1,"x":2},"a":[3],"c":null,"b":true})", true},
      {"empty keys", R"([{"":1,"":2},{"":3}])", true},
      {"long keys", "[{" + long_key + ":1," + long_key + ":2},{" + long_key + ":3}]", true},
      {"more keys than are shared", "[" + wide + "," + wide + "]", true},
      {"scalars", "  \"x\" ", true},
      {"literals", "[true,false,null,[],{}]", true},
      {"nan", "[nan]", false},
      {"trailing comma", "[1,]", false},
      {"leading zero", "[01]", false},
      {"two values", "[1] [2]", false},
      {"byte order mark", "\xef\xbb\xbf[1]", false},
      {"long list", big, true},
      {"long list in an object", "{\"data\":" + big + ",\"has_more\":false,\"data\":" + big + "}", true},
      {"long list of lists", "[" + big + "," + big + "]", true},
      {"long list, broken at its end", big.substr(0, big.size() - 2) + ",]", false},
      {"long list, minus zero at its end", big.substr(0, big.size() - 2) + ",-0]", false},
      {"nested 100 deep", Nested(100, "[", "]"), true},
      {"nested 100 deep, objects", Nested(100, "{\"a\":", "}"), true},
      {"nested 127 deep", Nested(127, "[", "]"), true},
      {"nested 129 deep", Nested(129, "[", "]"), false},
      {"nested 200 deep, objects", Nested(200, "{\"a\":", "}"), false},
      {"nested 256 deep", Nested(256, "[", "]"), false},
      {"nested 257 deep", Nested(257, "[", "]"), false},
  };
  auto filter = Filter::Compile(".");
  ASSERT_TRUE(filter) << filter.error().message;
  for (const FastCase& c : cases) {
    SCOPED_TRACE(c.name);
    bool fast = false;
    const std::string read = ReadWhole(*filter, c.body, fast);
    EXPECT_EQ(read, Pieces(*filter, c.body, 7));
    EXPECT_EQ(read, Whole(*filter, c.body));
    EXPECT_EQ(fast, c.fast);
  }
  // The texts of the pieces' test too, JSON or not.
  for (const Case& c : Bodies()) {
    SCOPED_TRACE(c.name);
    bool fast = false;
    EXPECT_EQ(ReadWhole(*filter, c.body, fast), Pieces(*filter, c.body, 4096));
  }
}

// A long list read whole gives the program the same items in the same
// order as jq's parser, however the program walks them.
TEST(TextReaderTest, LongListReadWholeRunsLikeJqsParser) {
  const std::string big = List(6000);
  for (const char* program : {".[] | select(.n > 8000) | .id", "[.[].id] | .[2999:3001]", "map(.meta) | unique",
                              "to_entries | map(.key) | add", ".[5999], .[3000], .[0]"}) {
    SCOPED_TRACE(program);
    auto filter = Filter::Compile(program);
    ASSERT_TRUE(filter) << filter.error().message;
    bool fast = false;
    EXPECT_EQ(ReadWhole(*filter, big, fast), Pieces(*filter, big, 65536));
    EXPECT_TRUE(fast);
  }
}

// The value read runs as the one RunText reads: the program sees the same
// input, `input` finds no other, and errors raised midway follow the
// results before them.
TEST(TextReaderTest, RunsLikeRunText) {
  const std::string list = List(50);
  for (const char* program : {".[] | select(.n > 30) | .id", "[.[].tags[0]] | length", "input", "[inputs]",
                              ".[3].name | ascii_downcase", ".[] | .id | if . == \"cus_2\" then error else . end"}) {
    SCOPED_TRACE(program);
    auto filter = Filter::Compile(program);
    ASSERT_TRUE(filter) << filter.error().message;
    const std::string whole = Whole(*filter, list);
    EXPECT_EQ(Pieces(*filter, list, 100), whole);
    EXPECT_EQ(Pieces(*filter, list, list.size()), whole);
  }
}

// Only the start of a long text is kept for the message; the rest is
// counted, not held.
TEST(TextReaderTest, MessageQuotesOnlyTheStart) {
  auto filter = Filter::Compile(".");
  ASSERT_TRUE(filter);
  const std::string body = "\"" + std::string(1 << 20, 'x');
  EXPECT_EQ(Pieces(*filter, body, 16384),
            "error: jq: the answer is not JSON: Unfinished string at EOF at line 1, column " +
                std::to_string(body.size()) + " (while parsing '\"" + std::string(59, 'x') + "...')");
}

}  // namespace
}  // namespace jq
