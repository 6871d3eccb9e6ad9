/*
 * Checks how a base URL and a path are joined, and how a body is copied to an output piece by
 * piece.
 */
#include "handlers/request.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/streams.hpp"

namespace handlers {
namespace {

TEST(JoinURLTest, SlashesEndingTheBaseAreDropped) {
  struct Case {
    const char* base;
    const char* path;
    const char* want;
  };
  const Case cases[] = {
      {"https://api.example", "/customers", "https://api.example/customers"},
      {"https://api.example/", "/customers", "https://api.example/customers"},
      {"https://api.example/v2//", "/customers?a=1", "https://api.example/v2/customers?a=1"},
      {"http://", "/x", "http:///x"},
      {"", "/x", "/x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JoinURL(c.base, c.path), c.want) << c.base;
  }
}

// The copy is byte for byte, ended as a printed raw body is ended.
TEST(CopyingSinkTest, CopiesAndEndsWithOneLineFeed) {
  struct Case {
    std::vector<std::string> pieces;
    std::string want;
  };
  // An empty body gets no line feed. The last byte seen decides, across pieces: an empty piece
  // after a line feed does not bring a second one. Explicit lengths keep the zero byte in the
  // strings.
  const Case cases[] = {
      {{}, ""},
      {{""}, ""},
      {{"{\"a\"", ":1}"}, "{\"a\":1}\n"},
      {{"x\n", ""}, "x\n"},
      {{std::string("a\0", 2)}, std::string("a\0\n", 3)},
  };
  for (const Case& c : cases) {
    base::StringWriter out;
    CopyingSink sink(out);
    EXPECT_TRUE(sink.Takes(500));
    EXPECT_FALSE(sink.Holds());
    sink.Begin(-1);
    for (const std::string& piece : c.pieces) EXPECT_TRUE(sink.Append(piece));
    sink.Finish();
    EXPECT_EQ(out.text(), c.want);
  }
}

}  // namespace
}  // namespace handlers
