#include "handlers/decoding_sink.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "json/decode.hpp"
#include "json/write.hpp"

namespace handlers {
namespace {

std::string Amount(int i) { return std::to_string(i * 1.5); }

// `count` records; `n` gives each one's number.
std::string List(int count, std::string (*n)(int) = Amount) {
  std::string text = "[";
  for (int i = 0; i < count; ++i) {
    if (i) text += ",";
    text += R"({"id":"cus_)" + std::to_string(i) + R"(","name":"caf\u00e9 <b>","n":)" + n(i) +
            R"(,"tags":["a","b"],"meta":{"k":null}})";
  }
  return text + "]\n";
}

// Numbers a double would change, kept as their text.
std::string Literal(int i) {
  const char* forms[] = {"18446744073709551616", "-9223372036854775808", "1e400", "-2.5E-999", "7"};
  return forms[i % 5];
}

// `list` with an element nested `depth` arrays deep in its middle.
std::string Nest(const std::string& list, int depth) {
  const std::size_t middle = list.find(",{", list.size() / 2) + 1;
  return list.substr(0, middle) + std::string(static_cast<std::size_t>(depth), '[') +
         std::string(static_cast<std::size_t>(depth), ']') + "," + list.substr(middle);
}

void Feed(DecodingSink& sink, std::string_view body, std::size_t step, std::int64_t length) {
  sink.Begin(length);
  for (std::size_t at = 0; at < body.size(); at += step) {
    ASSERT_TRUE(sink.Append(body.substr(at, step)));
  }
}

// The early value is exactly what decoding the whole body gives, or absent;
// the body itself is always kept whole. A long list comes held as its
// text, so that it is never all decoded at once.
TEST(DecodingSinkTest, EarlyValueMatchesWholeDecode) {
  const std::string list = List(300);
  struct Case {
    const char* name;
    std::string body;
    std::int64_t length;
    std::size_t reserve;  // room reserved up front
    bool early;           // an early value is expected
    bool held = true;     // held as its text
  };
  const Case cases[] = {
      {"list of unknown length", list, -1, DecodingSink::kReserve, true},
      {"list of known length", list, static_cast<std::int64_t>(list.size()), DecodingSink::kReserve, true},
      // The buffer outgrows its room and moves: what was read is dropped.
      {"list that outgrows its room", list, -1, 4096, false},
      {"small list", "[1, {\"a\":2}]", -1, DecodingSink::kReserve, true, false},
      {"list with number texts", List(300, Literal), -1, DecodingSink::kReserve, true},
      {"object", "{\"data\":" + list + "}", -1, DecodingSink::kReserve, false},
      {"cut list", list.substr(0, list.size() - 3), -1, DecodingSink::kReserve, false},
      {"invalid UTF-8", list.substr(0, 5000) + "\"\xFF\"" + list.substr(5000), -1, DecodingSink::kReserve, false},
      {"not JSON", "<html>" + list, -1, DecodingSink::kReserve, false},
      // Nesting is read on the decoding thread as deep as Decode reads it.
      {"deep element", Nest(list, json::kMaxDepth - 1), -1, DecodingSink::kReserve, true},
      {"too deep element", Nest(list, 100000), -1, DecodingSink::kReserve, false},
  };
  for (const Case& c : cases) {
    for (std::size_t step : std::initializer_list<std::size_t>{1, 100, 5000}) {
      SCOPED_TRACE(testing::Message() << c.name << ", step " << step);
      DecodingSink sink(64, c.reserve);
      Feed(sink, c.body, step, c.length);
      EXPECT_EQ(sink.Text(), c.body);
      auto early = sink.TakeValue();
      ASSERT_EQ(early.has_value(), c.early);
      if (early) {
        auto whole = json::Decode(c.body);
        ASSERT_TRUE(whole.has_value());
        EXPECT_EQ(early->text_list() != nullptr, c.held);
        EXPECT_EQ(json::CompactString(*early), json::CompactString(*whole));
      }
    }
  }
}

// A sink dropped part-way (a failed transfer) stops its thread.
TEST(DecodingSinkTest, DroppedMidBody) {
  const std::string list = List(300);
  for (std::size_t cut : {std::size_t{100}, list.size() / 2, list.size() - 1}) {
    SCOPED_TRACE(cut);
    DecodingSink sink(64);
    Feed(sink, std::string_view(list).substr(0, cut), 333, -1);
  }
}

}  // namespace
}  // namespace handlers
