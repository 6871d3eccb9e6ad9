#include "jq/filter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>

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

// Reading a text a piece at a time gives what reading it whole gives, to
// the byte: the same results, and for a text that is not one JSON value
// the same message, wherever the pieces are cut.
TEST(TextReaderTest, PiecesGiveWhatTheWholeTextGives) {
  const std::string list = List(200);
  const std::string deep = std::string(300, '[') + std::string(300, ']');
  struct Case {
    const char* name;
    std::string body;
    const char* want;  // what the whole text gives, when pinned here
  };
  const Case cases[] = {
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
  auto filter = Filter::Compile(".");
  ASSERT_TRUE(filter) << filter.error().message;
  for (const Case& c : cases) {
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
