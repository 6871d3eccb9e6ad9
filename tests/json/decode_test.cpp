#include "json/decode.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/streams.hpp"
#include "json/write.hpp"

namespace json {
namespace {

TEST(DecodeTest, ValidDocumentsAsCompactText) {
  struct Case {
    std::string input;
    std::string compact;
  };
  const Case cases[] = {
      {" \n\t{\"b\":1,\"a\":[true,false,null]}\r\n ", R"({"a":[true,false,null],"b":1})"},
      {"\"text\"", "\"text\""},
      {"  42  ", "42"},
      {"null", "null"},
      {"-0", "-0"},
      {"-0.0", "-0"},
      {"1.50", "1.5"},
      {"1e2", "100"},
      {"0.0000001", "1e-7"},
      // Integers from 2^53 keep their digits, also where a double holds
      // them (its shortest digits end in zeros); the others are their
      // double, in its usual form.
      {"9007199254740993", "9007199254740993"},
      {"9007199254740992", "9007199254740992"},
      {"9223372036854775807", "9223372036854775807"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"18446744073709551615", "18446744073709551615"},
      {"18446744073709551616", "18446744073709551616"},
      {"123456789012345678901234567890", "123456789012345678901234567890"},
      {"-123456789012345678901234567890", "-123456789012345678901234567890"},
      {"10000000000000000000000", "10000000000000000000000"},
      {"100000000000000000000000", "100000000000000000000000"},
      {"1" + std::string(400, '0'), "1" + std::string(400, '0')},
      {"9223372036854775807.0", "9223372036854776000"},
      {"9223372036854775807e0", "9223372036854776000"},
      {"[9223372036854775807,{\"id\":12345678901234567891}]", "[9223372036854775807,{\"id\":12345678901234567891}]"},
      // Numbers beyond the double range keep their text.
      {"1e400", "1e400"},
      {"-1E+400", "-1E+400"},
      {"[1.5e999 ,{\"a\":-2.5e-999}]", "[1.5e999,{\"a\":-2.5e-999}]"},
      {"1e-400", "1e-400"},
      {"0.0e-400", "0"},
      {"1e308", "1e+308"},
      {"2.2250738585072011e-308", "2.225073858507201e-308"},
      {"{\"a\":1,\"a\":{\"x\":2}}", R"({"a":{"x":2}})"},
      {R"({"b":1,"a":2,"c":3,"a":4,"d":{"e":5,"e":6}})", R"({"a":4,"b":1,"c":3,"d":{"e":6}})"},
      {R"("\u00e9\n\ud83d\ude00\/")", "\"\xC3\xA9\\n\xF0\x9F\x98\x80/\""},
      {"[[], {}, [[]]]", "[[],{},[[]]]"},
      // Strings with and without escapes, in keys and values, with white
      // space around them.
      {R"({ "a\"b" : "x\\y" , "plain" :"v" ,"d\u00e9":"\u00e9", "":"" })",
       "{\"\":\"\",\"a\\\"b\":\"x\\\\y\",\"d\xC3\xA9\":\"\xC3\xA9\",\"plain\":\"v\"}"},
      {"[ \"a\" , \"b\\n\"\n, \"\\\"\" ]", R"(["a","b\n","\""])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    auto value = Decode(c.input);
    ASSERT_TRUE(value.has_value()) << value.error().message;
    EXPECT_EQ(CompactString(*value), c.compact);
  }
}

// Strings are read straight from the text until a quote or a backslash,
// several bytes at a time: an escape or the end at every position of short
// and longer strings, in keys and in values.
TEST(DecodeTest, EscapesAtEveryPosition) {
  for (std::size_t length = 0; length <= 24; ++length) {
    for (std::size_t at = 0; at <= length; ++at) {
      std::string plain(length, 'x');
      std::string text = plain;
      std::string want = plain;
      if (at < length) {
        text.replace(at, 1, "\\\"");
        want[at] = '"';
      }
      auto value = Decode("{\"" + text + "\":\"" + text + "\",\"k\":\"" + plain + "\"}");
      ASSERT_TRUE(value.has_value()) << text;
      ASSERT_EQ(value->members().size(), 2u) << text;
      EXPECT_EQ(value->members()[0].key(), want);
      EXPECT_EQ(value->members()[0].value().as_string(), want);
      EXPECT_EQ(value->members()[1].value().as_string(), plain);
    }
  }
}

TEST(DecodeTest, MalformedDocumentsFail) {
  const std::string cases[] = {
      "",        "   ",    "[1] x", "1 2",   "{} {}",     "\"abc\" x",     "[1,]",   "{\"a\":1,}",
      "{\"a\"}", "01",     "tru",   "nul",   "nulls",     "1.5e",          "1e400x", "-1e400-",
      "01e400",  "1.e400", "-e400", "1e+",   "[1e400 1]", "1e400.5",       "[",      "{\"a\":",
      "\"open",  "NaN",    "{1:2}", "[1 2]", "'single'",  "\"tab\there\"",
  };
  for (const std::string& input : cases) {
    SCOPED_TRACE(input);
    auto value = Decode(input);
    ASSERT_FALSE(value.has_value()) << CompactString(*value);
    EXPECT_NE(value.error().message.find("invalid JSON"), std::string::npos);
  }
}

// A number kept as its text reads as its nearest double; the others keep
// no text.
TEST(DecodeTest, NumberLiteralsAndTheirDoubles) {
  struct Case {
    std::string input;
    std::string literal;
    double number;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"1e400", "1e400", inf},
      {" -1.5E+400 ", "-1.5E+400", -inf},
      {"1" + std::string(400, '0'), "1" + std::string(400, '0'), inf},
      {"1e-400", "1e-400", 0.0},
      {"18446744073709551616", "18446744073709551616", 18446744073709551616.0},
      {"9007199254740993", "9007199254740993", 9007199254740992.0},
      {"-9223372036854775808", "-9223372036854775808", -9223372036854775808.0},
      {"9007199254740991", "", 9007199254740991.0},
      {"1.5", "", 1.5},
      {"0", "", 0.0},
      {"-0.0", "", -0.0},
      {"1e308", "", 1e308},
      {"9223372036854775807.0", "", 9223372036854775807.0},
      {"4.9e-324", "", 4.9e-324},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    // A scalar document, and the same inside a list, which the tree keeps.
    auto scalar = Decode(c.input);
    auto list = Decode("[" + c.input + "]");
    ASSERT_TRUE(scalar.has_value() && list.has_value());
    for (const Value* number : std::initializer_list<const Value*>{&*scalar, &list->items()[0]}) {
      EXPECT_EQ(number->number_literal(), c.literal);
      EXPECT_EQ(number->as_number(), c.number);
      EXPECT_EQ(std::signbit(number->as_number()), std::signbit(c.number));
    }
    Value copy = list->items()[0];
    EXPECT_EQ(copy.number_literal(), c.literal);
  }
  EXPECT_EQ(Decode("-1e-400")->as_number(), 0.0);
  EXPECT_TRUE(std::signbit(Decode("-1e-400")->as_number()));
  // The syntax check takes what Decode takes.
  EXPECT_FALSE(CheckSyntax("[1e400,-1e-400]").has_value());
  EXPECT_TRUE(CheckSyntax("[1e400x]").has_value());
  EXPECT_TRUE(CheckSyntax("1.e400").has_value());
}

TEST(DecodeTest, MembersKeepReceivedOrder) {
  auto value = Decode(R"({"zeta":1,"alpha":2,"mid":{"y":1,"x":2},"zeta":3})");
  ASSERT_TRUE(value.has_value());
  std::vector<std::string_view> keys;
  for (const Member& m : value->members()) keys.push_back(m.key());
  EXPECT_EQ(keys, (std::vector<std::string_view>{"zeta", "alpha", "mid"}));
  EXPECT_EQ(value->Find("zeta")->as_number(), 3);
  EXPECT_EQ(value->Find("mid")->members()[0].key(), "y");
}

TEST(DecodeTest, RepeatedKeysInLargeObjects) {
  std::string text = "{";
  for (int i = 0; i < 100; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  text += "\"k7\":\"last\",\"k0\":null}";
  auto value = Decode(text);
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(value->size(), 100u);
  EXPECT_EQ(value->members()[7].value().as_string(), "last");
  EXPECT_TRUE(value->members()[0].value().is_null());
  EXPECT_EQ(value->members()[99].key(), "k99");
}

TEST(DecodeTest, InvalidUtf8BecomesReplacementCharacter) {
  struct Case {
    std::string input;
    std::string decoded;
  };
  const std::string fffd = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"\"a\xFF"
       "b\"",
       "a" + fffd + "b"},
      // A truncated sequence: each byte is replaced on its own.
      {"\"\xE2\x82\"", fffd + fffd},
      // An encoded surrogate and an overlong slash.
      {"\"\xED\xA0\x80\"", fffd + fffd + fffd},
      {"\"\xC0\xAF\"", fffd + fffd},
      {"\"ok \xC3\xA9\"", "ok \xC3\xA9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    auto value = Decode(c.input);
    ASSERT_TRUE(value.has_value()) << value.error().message;
    EXPECT_EQ(value->as_string(), c.decoded);
  }
  // Invalid bytes in a key are repaired as well.
  auto object = Decode("{\"k\x80\":1}");
  ASSERT_TRUE(object.has_value());
  EXPECT_EQ(object->members()[0].key(), "k" + fffd);
}

TEST(DecodeTest, DeepNestingFailsCleanly) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_FALSE(Decode(deep).has_value());
  const std::string deep_objects = [] {
    std::string s;
    for (int i = 0; i < 100000; ++i) s += "{\"a\":";
    s += "1";
    s += std::string(100000, '}');
    return s;
  }();
  EXPECT_FALSE(Decode(deep_objects).has_value());
  const std::string fine = std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']');
  auto value = Decode(fine);
  ASSERT_TRUE(value.has_value()) << value.error().message;
  EXPECT_EQ(CompactString(*value), fine);
}

// Lists for the piecewise readers: cuts may fall inside strings, escapes,
// numbers, literals and multi-byte characters, and around malformed parts.
std::vector<std::string> PieceInputs() {
  std::string list = "[";
  for (int i = 0; i < 60; ++i) {
    if (i) list += i % 3 ? "," : " ,\n ";
    switch (i % 6) {
      case 0:
        list += R"({"id":"cus_)" + std::to_string(i) + R"(","n":1234567.25,"tags":["a\"b","\u00e9t\u00e9"]})";
        break;
      case 1:
        list += i % 4 == 1 ? "123456789012345678901234567890" : "[18446744073709551616,-1e400,1e-400]";
        break;
      case 2:
        list += "\"long string with \\\\ and \\n and caf\xC3\xA9 \xF0\x9F\x98\x80\"";
        break;
      case 3:
        list += "true";
        break;
      case 4:
        list += R"([[null,{"k":{"k":-0.5e-3}}],{}])";
        break;
      case 5:
        list += R"({"dup":1,"x":[],"dup":"last"})";
        break;
    }
  }
  list += "]  \n";
  return {
      list,
      "[" + std::string(40, ' ') + "]",
      // Malformed: trailing comma, missing comma, stray token, trailing
      // content, unclosed array, malformed number, excess depth; and a
      // number kept as its text in the middle of the list.
      list.substr(0, list.size() - 4) + ",]",
      list.substr(0, 300) + " " + list.substr(301),
      "[1,2,3,4,5,6,7,8,9,10,11 12,13,14,15]",
      "[1,2,3,4,5,6,7,8,9,10,,11]",
      "[1,2,3,4,5,6,7,8,9,10,:11]",
      "[1,2,3,4,5,6,7,8,9,10,11] 12",
      "[1,2,3,4,5,6,7,8,9,10,11],",
      "[1,2,3,4,5,6,7,8,9,10,11",
      "[1,2,3,4,5,6,7,8,9,10,11,",
      "[1,2,3,4,5,6,7,8,9,10,1e400,11]",
      "[1,2,3,4,5,6,7,8,9,10,1e400x,11]",
      "[1,2,3,4,5,6,7,8,9,10,tru,11]",
      "[1,2,3,4,5,6,7,8,9,10,\"open,11]",
      "[1,2,3,4,5,6,7,8,9,10," + std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']') + "]",
      "[1,2,3,4,5,6,7,8,9,10," + std::string(kMaxDepth - 1, '[') + std::string(kMaxDepth - 1, ']') + "]",
  };
}

// Root arrays read in pieces must give exactly what a single pass gives,
// wherever the cuts fall: inside strings, escapes, numbers, literals and
// multi-byte characters, and around malformed parts.
TEST(DecodeTest, PiecesMatchSinglePass) {
  for (const std::string& input : PieceInputs()) {
    SCOPED_TRACE(input.substr(0, 80));
    auto whole = Decode(input);
    for (std::size_t piece : std::initializer_list<std::size_t>{1, 2, 3, 5, 8, 13, 21, 64, 200, 1000}) {
      SCOPED_TRACE(piece);
      std::string text = input;
      auto pieces = DecodeTaking(text, piece);
      ASSERT_EQ(pieces.has_value(), whole.has_value());
      if (!whole) {
        EXPECT_EQ(text, input);  // left as it was
        continue;
      }
      // The value keeps what it points into; the caller's string is free.
      text.assign(text.size(), 'x');
      EXPECT_EQ(CompactString(*pieces), CompactString(*whole));
    }
  }
}

// `input` decoded by a StreamDecoder while it arrives `step` bytes at a
// time; the text grows in place, as a receive buffer does. The value keeps
// the text alive.
std::optional<Value> Streamed(const std::string& input, std::size_t piece, std::size_t step, ListForm form,
                              ListObserver* observer = nullptr) {
  std::string buffer(input.size(), '\0');
  StreamDecoder decoder(piece, form, observer);
  for (std::size_t have = 0; have < input.size();) {
    const std::size_t more = std::min(step, input.size() - have);
    std::copy_n(input.data() + have, more, buffer.data() + have);
    have += more;
    while (decoder.Advance(std::string_view(buffer.data(), have))) {}
  }
  auto owner = std::make_shared<std::string>(std::move(buffer));
  return decoder.Finish(*owner, owner);
}

// A list decoded while it arrives, in steps of any size, gives exactly what
// a decode of the whole text gives, or leaves the text to that decode.
TEST(DecodeTest, StreamMatchesWholeText) {
  std::vector<std::string> inputs = PieceInputs();
  inputs.push_back("[1,2,\"caf\xC3\xA9\",4,5,6,7,8,9,10,\"\xFF\",12]");  // repaired by Decode
  inputs.push_back("  {\"a\":[1,2,3,4,5,6,7,8,9,10,11,12,13,14]}");
  inputs.push_back("\"[1,2,3,4,5,6,7,8,9,10,11,12,13,14]\"");
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input.substr(0, 80));
    auto whole = Decode(input);
    // Root arrays of valid UTF-8 that decode are read; the rest is left.
    const std::size_t open = input.find_first_not_of(" \n");
    const bool readable = whole && input[open] == '[' && input.find('\xFF') == std::string::npos;
    for (std::size_t piece : std::initializer_list<std::size_t>{1, 3, 8, 64}) {
      for (std::size_t step : std::initializer_list<std::size_t>{1, 7, 4096}) {
        SCOPED_TRACE(testing::Message() << "piece " << piece << " step " << step);
        auto streamed = Streamed(input, piece, step, ListForm::kDecoded);
        ASSERT_EQ(streamed.has_value(), readable);
        if (!streamed) continue;
        EXPECT_EQ(CompactString(*streamed), CompactString(*whole));
      }
    }
  }
}

// A list decoded while it arrives and held as its text reads back, piece by
// piece and whole, as exactly the value a decode of the whole text gives;
// the text is refused exactly where that decode fails.
TEST(DecodeTest, ListHeldAsTextReadsAsTheDecodedList) {
  bool held_any = false;
  std::vector<std::string> inputs = PieceInputs();
  // Records with keys that repeat, come late, are escaped, or repeat in
  // one object; nulls and {} among them.
  std::string records = "[";
  for (int i = 0; i < 40; ++i) {
    if (i) records += ",";
    const std::string n = std::to_string(i);
    records += i % 9 == 4   ? "null"
               : i % 9 == 7 ? "{}"
               : i % 4 == 1 ? R"({"\u0061":)" + n + R"(,"id":"x\"y","a":[1,{"deep":2}],"q\"k":null})"
                            : R"({"id":)" + n + R"(,"a":{"b":"}]"})" + (i > 30 ? R"(,"late":true)" : "") + "}";
  }
  records += "]";
  inputs.push_back(records);
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input.substr(0, 80));
    auto whole = Decode(input);
    for (std::size_t piece : std::initializer_list<std::size_t>{1, 8, 200}) {
      for (std::size_t step : std::initializer_list<std::size_t>{7, input.size()}) {
        SCOPED_TRACE(testing::Message() << "piece " << piece << " step " << step);
        auto held = Streamed(input, piece, step, ListForm::kText);
        ASSERT_EQ(held.has_value(), whole.has_value());
        if (!held) continue;
        const TextList* list = held->text_list();
        held_any = held_any || list != nullptr;
        ASSERT_EQ(held->size(), whole->size());
        EXPECT_EQ(CompactString(*held), CompactString(*whole));
        EXPECT_EQ(IndentedString(*held), IndentedString(*whole));
        if (list != nullptr) {
          // The keys of its objects, in order of first appearance.
          std::vector<std::string> keys;
          bool objects = true;
          for (const Value& item : whole->items()) {
            objects = objects && (item.is_object() || item.is_null());
            for (const Member& member : item.members()) {
              if (std::find(keys.begin(), keys.end(), member.key()) == keys.end()) keys.emplace_back(member.key());
            }
          }
          EXPECT_EQ(list->objects, objects);
          if (objects) {
            EXPECT_EQ(list->keys, keys);
          }
          // Piece by piece, each element as the whole decode has it.
          PieceDecoder pieces;
          std::size_t at = 0;
          for (std::size_t p = 0; p < list->starts.size(); ++p) {
            auto items = pieces.Decode(*list, p);
            ASSERT_TRUE(items.has_value()) << items.error().message;
            for (const Value& item : *items) {
              ASSERT_LT(at, whole->size());
              EXPECT_EQ(CompactString(item), CompactString(whole->items()[at++]));
            }
          }
          EXPECT_EQ(at, whole->size());
        }
        // Whole, on first use of its items, and in a copy.
        const Value copy = *held;
        EXPECT_EQ(CompactString(copy), CompactString(*whole));
        ASSERT_EQ(held->items().size(), whole->size());
        if (whole->size() > 0) {
          EXPECT_EQ(CompactString(held->items().back()), CompactString(whole->items().back()));
        }
      }
    }
  }
  EXPECT_TRUE(held_any);
}

// An observer of a list held as text keeps each of its elements once, in
// order, as the whole decode has them (an object's members told one at a
// time, a repeated key at each place), whatever the pieces and however the
// text arrives; and the list comes with the same columns as without.
TEST(DecodeTest, ObserverIsToldEveryElementOfAListHeldAsText) {
  // Puts each element told back together, as the decoder folds repeated
  // keys: the first place, the last value.
  class Recorder final : public ListObserver {
   public:
    void BeginObject() override {
      members_.clear();
      element_.reset();
    }
    void Key(std::string_view key) override { key_.assign(key); }
    void MemberValue(const Value& value) override {
      auto same = std::find_if(members_.begin(), members_.end(), [&](const auto& m) { return m.first == key_; });
      if (same != members_.end()) {
        same->second = value;
      } else {
        members_.emplace_back(key_, value);
      }
    }
    void EndObject() override { element_ = Value::Object(members_); }
    void Element(const Value& element) override {
      members_.clear();
      element_ = element;
    }
    void Keep() override {
      told.push_back(element_ ? CompactString(*element_) : std::string("(nothing told)"));
      element_.reset();
    }
    std::vector<std::string> told;

   private:
    // Values are copied: what is told lives during the call only.
    std::vector<std::pair<std::string, Value>> members_;
    std::string key_;
    std::optional<Value> element_;
  };
  std::vector<std::string> inputs = PieceInputs();
  std::string records = "[";
  for (int i = 0; i < 60; ++i) {
    if (i) records += ",";
    const std::string n = std::to_string(i);
    // Braces inside strings make cuts fall into them; some records are
    // larger than the smaller pieces.
    records += i % 7 == 3   ? "null"
               : i % 5 == 2 ? R"({"id":)" + n + R"(,"text":"}]},{"x":1}","big":")" + std::string(300, 'b') + R"("})"
                            : R"({"id":)" + n + R"(,"a":{"b":[1,2,{"c":"}"}]},"key":)" + n + "}";
  }
  records += "]";
  inputs.push_back(records);
  bool held_any = false;
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input.substr(0, 80));
    auto whole = Decode(input);
    for (std::size_t piece : std::initializer_list<std::size_t>{1, 8, 200, 1000}) {
      for (std::size_t step : std::initializer_list<std::size_t>{7, 301, input.size()}) {
        SCOPED_TRACE(testing::Message() << "piece " << piece << " step " << step);
        Recorder recorder;
        auto observed = Streamed(input, piece, step, ListForm::kText, &recorder);
        auto plain = Streamed(input, piece, step, ListForm::kText);
        ASSERT_EQ(observed.has_value(), whole.has_value());
        ASSERT_EQ(plain.has_value(), whole.has_value());
        if (!observed) continue;
        EXPECT_EQ(CompactString(*observed), CompactString(*whole));
        const TextList* list = observed->text_list();
        ASSERT_EQ(list != nullptr, plain->text_list() != nullptr);
        if (list == nullptr) continue;
        held_any = true;
        std::vector<std::string> want;
        for (const Value& item : whole->items()) want.push_back(CompactString(item));
        EXPECT_EQ(recorder.told, want);
        EXPECT_EQ(list->count, whole->size());
        EXPECT_EQ(list->objects, plain->text_list()->objects);
        EXPECT_EQ(list->keys, plain->text_list()->keys);
        EXPECT_FALSE(observed->elements_decoded());
      }
    }
  }
  EXPECT_TRUE(held_any);
}

// One decoder reading text after text, large and small, valid or not,
// gives what the free functions give for each.
TEST(DecoderTest, EachTextAsTheFreeFunctionsGiveIt) {
  std::vector<std::string> texts = PieceInputs();
  std::string large = "[";
  for (int i = 0; i < 3000; ++i)
    large += (i ? "," : "") + std::string(R"({"id":"x)") + std::to_string(i) + R"(","n":1.5})";
  large += "]";
  texts.insert(texts.begin() + 1, large);
  texts.push_back("[1,2,\"caf\xC3\xA9\",\"\xFF\"]");
  texts.push_back("[1,2");
  texts.push_back("{\"a\":1}");
  texts.push_back("[{\"id\":\"a\"}, 7 ,\"s\" , [1,[2]] ]");
  texts.push_back("\"text\"");
  Decoder decoder;
  for (int round = 0; round < 2; ++round) {
    for (const std::string& text : texts) {
      SCOPED_TRACE(text.substr(0, 60));
      std::string mine = text;
      std::string theirs = text;
      auto got = decoder.DecodeTaking(mine);
      auto want = DecodeTaking(theirs);
      ASSERT_EQ(got.has_value(), want.has_value());
      if (got) {
        EXPECT_EQ(CompactString(*got), CompactString(*want));
      } else {
        EXPECT_EQ(got.error().message, want.error().message);
      }
      auto again = decoder.Decode(text);
      ASSERT_EQ(again.has_value(), want.has_value());
      if (again) {
        EXPECT_EQ(CompactString(*again), CompactString(*want));
      }
      std::string split_mine = text;
      std::string split_theirs = text;
      auto elements = decoder.ArrayElements(split_mine);
      auto expected = ArrayElements(split_theirs);
      ASSERT_EQ(elements.has_value(), expected.has_value());
      if (elements) {
        ASSERT_EQ(elements->size(), expected->size());
        for (std::size_t i = 0; i < elements->size(); ++i) EXPECT_EQ((*elements)[i], (*expected)[i]);
      }
    }
  }
}

// The value a ListValue shows, built: an object's repeated key once, at its
// first place, with its last value, as the decoder builds it.
Value Built(const ListValue& seen) {
  switch (seen.kind()) {
    case Value::Kind::kNull:
      return Value();
    case Value::Kind::kBool:
      return Value::Bool(seen.as_bool());
    case Value::Kind::kNumber: {
      char digits[24];
      const std::string_view literal = seen.number_literal(digits);
      return literal.empty() ? Value::Number(seen.as_number()) : Value::NumberLiteral(literal);
    }
    case Value::Kind::kString:
      return Value::String(seen.as_string());
    case Value::Kind::kArray: {
      std::vector<ListValue> items;
      seen.AppendItems(items);
      std::vector<Value> built;
      for (const ListValue& item : items) built.push_back(Built(item));
      return Value::Array(std::move(built));
    }
    case Value::Kind::kObject: {
      std::vector<std::pair<std::string_view, ListValue>> members;
      seen.AppendMembers(members);
      std::vector<std::pair<std::string, Value>> built;
      for (const auto& [key, value] : members) built.emplace_back(std::string(key), Built(value));
      return Value::Object(std::move(built));
    }
  }
  return Value();
}

// The quick reading of a list writes each element exactly as the decoded
// list's indented form has it, and gives the same ids; it declines what it
// cannot read the same (and what does not decode), never gives another
// text.
TEST(DecoderTest, QuickListWritesAsTheDecodedList) {
  std::vector<std::string> inputs = PieceInputs();
  const char* cases[] = {
      R"([{"id":"cus_1","b":1,"a":{"z":[],"y":{}},"c":"x"},{"id":"cus_2","b":2,"a":{"z":[1],"y":{"k":null}},"c":"y"}])",
      R"([{"b":1,"a":2,"b":3,"id":"first","id":"last"},{"id":7},"text",null,[{"q":1,"p":2}]])",
      R"([0,-1,1.5,123.456,1e21,1.5e300,5e-324,-2.5e-7,9007199254740991,9007199254740992,9007199254740993])",
      R"([-9223372036854775808,9223372036854775807,18446744073709551615,-1.0,100.0,1E2])",
      R"([{"k\u0065y":"v\u00e9\n\t\"\\<>&\u2028\u2029\u0001","\u00e9":"\ud83d\ude00","":""}])",
      "[\"caf\xC3\xA9 \xE2\x80\xA8\"]",
      "[]",
      "  [ 1 , 2 ]  ",
      "[-0]",
      "[0.0]",
      "[-0.0]",
      "[1e-400]",
      "[1e400]",
      "[18446744073709551616]",
      "[\"2026-01-01\",-0.5,-05]",
      "[123456789012345678901234567890,-123456789012345678901234567890.5]",
      R"([true,false,null,"",{},[],[[]],{"":{"":[]}}])",
      "[\"a -0 b\"]",
      "[1,\"\xFF\"]",
      "{\"a\":[1]}",
      "[1,]",
      "[1] x",
  };
  for (const char* c : cases) inputs.emplace_back(c);
  auto nested = [](int depth) {
    return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']');
  };
  inputs.push_back(nested(kMaxDepth));
  inputs.push_back(nested(kMaxDepth + 1));
  Decoder decoder;
  int quick_ones = 0;
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input.substr(0, 80));
    std::string text = input;
    const bool quick = decoder.ReadList(text);
    EXPECT_EQ(text, input);
    auto whole = Decode(input);
    if (!quick) continue;
    ++quick_ones;
    ASSERT_TRUE(whole.has_value());
    ASSERT_TRUE(whole->is_array());
    const std::span<const Value> items = whole->items();
    ASSERT_EQ(decoder.ListSize(), items.size());
    for (std::size_t at = 0; at < items.size(); ++at) {
      const Value* id = items[at].Find("id");
      std::optional<std::string> want;
      if (id != nullptr && id->is_string()) want = std::string(id->as_string());
      EXPECT_EQ(decoder.ListID(at), want) << at;
    }
    // Seen in place, each element is the decoded one.
    const std::span<const ListValue> seen = decoder.ListElements();
    ASSERT_EQ(seen.size(), items.size());
    for (std::size_t at = 0; at < items.size(); ++at) {
      EXPECT_EQ(CompactString(Built(seen[at])), CompactString(items[at])) << at;
      EXPECT_EQ(seen[at].kind(), items[at].kind()) << at;
    }
    for (std::size_t count : {std::size_t{0}, std::size_t{1}, items.size() / 2, items.size()}) {
      count = std::min(count, items.size());
      base::StringWriter want;
      WriteIndentedElements(items.first(count), want);
      std::string got;
      decoder.AppendIndentedElements(count, got);
      EXPECT_EQ(got, want.text()) << count;
    }
  }
  EXPECT_GE(quick_ones, 8);
  // Texts whose numbers it cannot tell apart are left to the decoder.
  for (const char* declined : {"[-0]", "[1e-400]", "[0.0]", "[{\"a\":[-0]}]"}) {
    std::string text = declined;
    EXPECT_FALSE(decoder.ReadList(text)) << declined;
  }
}

TEST(ArrayElementsTest, ViewsEachElementAsWritten) {
  struct Case {
    std::string text;
    std::vector<std::string> elements;  // empty with ok false: refused
    bool ok;
  };
  const std::vector<Case> cases = {
      {"[]", {}, true},
      {" [ ] \n", {}, true},
      {"[1, \"a,b\" ,null,true]", {"1", "\"a,b\"", "null", "true"}, true},
      {"[ {\"a\" : [1, {\"b\":\"]\"}]} ,\n[ ]\t]", {"{\"a\" : [1, {\"b\":\"]\"}]}", "[ ]"}, true},
      {"[-1.5e3 ,\"\\u00e9\\\"\"]", {"-1.5e3", "\"\\u00e9\\\"\""}, true},
      {"{\"a\":1}", {}, false},
      {"[1,2] x", {}, false},
      {"[1,", {}, false},
      {"", {}, false},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    auto elements = ArrayElements(text);
    EXPECT_EQ(elements.has_value(), c.ok) << c.text;
    if (!elements) continue;
    EXPECT_EQ(std::vector<std::string>(elements->begin(), elements->end()), c.elements) << c.text;
    EXPECT_EQ(text, c.text);
  }
}

}  // namespace
}  // namespace json
