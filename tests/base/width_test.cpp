/*
 * Checks how many terminal columns text takes, first for whole strings and then for single code
 * points. The string rows add up the widths of their characters; the code point rows probe the
 * edges where the width changes.
 */
#include "base/width.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DisplayWidth, CountsTerminalColumns) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t width;
  };
  // Widths add up: "e" plus a combining accent is 1 + 0 = 1. Escape sequences are not interpreted,
  // so "\x1b[1m" is four columns, one for each byte.
  const Case cases[] = {
      {"empty", "", 0},
      {"ASCII", "cus_123", 7},
      {"Latin letters with diacritics",
       "\xC3\x96"
       "d\xC3\xB6n",
       4},
      {"wide CJK", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 6},
      {"full-width Latin", "\xEF\xBC\xA1", 2},
      {"Hangul syllable", "\xED\x95\x9C", 2},
      {"wide emoji", "\xF0\x9F\x98\x80", 2},
      {"combining acute accent", "e\xCC\x81", 1},
      {"zero-width space",
       "a\xE2\x80\x8B"
       "b",
       2},
      {"Hangul jamo: lead wide, vowel none", "\xE1\x84\x80\xE1\x85\xA1", 2},
      {"invalid bytes count one each", "a\xFF\xC3", 3},
      {"control characters count one each", "\x1b[1m", 4},
      {"plane 2 ideograph", "\xF0\xA0\x80\x80", 2},
      {"last code point before a wide range", "\xE1\x83\xBF", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(base::DisplayWidth(c.text), c.width);
  }
}

TEST(DisplayWidth, RangeEdges) {
  const struct {
    char32_t c;
    // Neighbours pin a boundary from both sides: 0x36F is the last with width 0 and 0x370 is back
    // to 1.
    int width;
  } cases[] = {
      {U'a', 1},    {0x2FF, 1},   {0x300, 0},   {0x36F, 0},   {0x370, 1},   {0x10FF, 1},   {0x1100, 2}, {0x115F, 2},
      {0x1160, 0},  {0x3000, 2},  {0x303F, 1},  {0xAC00, 2},  {0xD7A3, 2},  {0xFE0F, 0},   {0xFF01, 2}, {0xFF61, 1},
      {0x1F600, 2}, {0x20000, 2}, {0x3FFFD, 2}, {0x40000, 1}, {0xE0001, 0}, {0x10FFFF, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.c));
    EXPECT_EQ(base::CodePointWidth(c.c), c.width);
  }
}

}  // namespace
