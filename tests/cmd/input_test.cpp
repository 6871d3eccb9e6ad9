/*
 * Checks that ReadWord takes one word from a line of input and leaves the right bytes for whoever
 * reads next. Every case calls it once on a fresh reader, then drains that reader, so a byte
 * consumed too many or too few shows up as well as a wrong word or cause.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/streams.hpp"
#include "cmd/input.hpp"

namespace cmd {
namespace {

// For "a b\n" the reader must go one character past the blank to learn that a second word follows,
// so "b" is gone and only the line feed remains. Some literals are split after a hex escape
// because a following "b" would be read as another hex digit.
TEST(ReadWordTest, TakesOneWordFromItsLine) {
  struct Case {
    const char* name;
    std::string input;
    std::string word;
    std::string cause;
    std::string rest;  // what the next reader gets
  } cases[] = {
      {"plain line", "tsr_test_1\nnext", "tsr_test_1", "", "next"},
      {"no line feed at the end", "sk", "sk", "", ""},
      {"blanks and tabs around", " \t sk \t\nnext", "sk", "", "next"},
      {"carriage return before line feed", "sk\r\nnext", "sk", "", "next"},
      {"unicode spaces around", "\xE3\x80\x80sk\xC2\xA0\xE2\x80\x83\n", "sk", "", ""},
      {"non-breaking space ends the word",
       "a\xC2\xA0"
       "b\n",
       "a", "expected newline", "\n"},
      {"non-space unicode belongs to the word", "k\xC3\xA9y\xE2\x82\xAC\n", "k\xC3\xA9y\xE2\x82\xAC", "", ""},
      {"malformed bytes belong to the word", "a\xFF\xC3z\n", "a\xFF\xC3z", "", ""},
      // Read by the bit pattern of their lead byte: a surrogate or a code
      // beyond U+10FFFF belongs to the word, an overlong space or line
      // feed is one.
      {"surrogate and beyond U+10FFFF belong to the word", "a\xED\xA0\x80\xF5\x80\x80\x80z\n",
       "a\xED\xA0\x80\xF5\x80\x80\x80z", "", ""},
      {"overlong space ends the word",
       "a\xC0\xA0"
       "b\n",
       "a", "expected newline", "\n"},
      {"overlong line feed ends the line",
       "a\xE0\x80\x8A"
       "b\n",
       "a", "", "b\n"},
      {"empty input", "", "", "EOF", ""},
      {"only blanks", "  \t", "", "EOF", ""},
      {"empty line", "\nsk\n", "", "unexpected newline", "sk\n"},
      {"blank line with carriage return", " \r\nsk\n", "", "unexpected newline", "sk\n"},
      {"vertical tab and form feed are blanks", "\v\fsk\n", "sk", "", ""},
      {"second word", "a b\n", "a", "expected newline", "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::StringReader in(c.input);
    TypedWord got = ReadWord(in);
    // A second word still leaves the first one in the result, while the other causes come with an
    // empty word.
    EXPECT_EQ(got.word, c.cause.empty() || c.cause == "expected newline" ? c.word : "");
    EXPECT_EQ(got.cause, c.cause);
    std::string rest;
    // Get returns a byte as a non-negative int and a negative number at the end, so even byte 0xFF
    // does not stop the loop.
    for (int b = in.Get(); b >= 0; b = in.Get()) rest += static_cast<char>(b);
    EXPECT_EQ(rest, c.rest);
  }
}

}  // namespace
}  // namespace cmd
