/*
 * Table-driven checks of the text helpers: making control characters visible, decoding the first
 * UTF-8 character of a text, and recognising loopback hosts. Each test walks an array of rows, and
 * a failure names its row through SCOPED_TRACE or a streamed message. Bytes that matter are
 * written as hex escapes, so that malformed input can sit beside well-formed input.
 */
#include "base/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

// `shown` is the output expected for `input` under `tabs`. A row whose `shown` equals its `input`
// thereby also claims that the input holds no control to show.
struct Case {
  const char* name;
  std::string input;
  base::Tabs tabs;
  std::string shown;
};

TEST(ShowControls, WritesTerminalControlsVisibly) {
  // A hex escape swallows all hex digits that follow it, so "\x9b2J" would be read as one escape
  // \x9b2. Splitting the literal after \x9b keeps "2J" as text.
  const Case cases[] = {
      {"plain and wide text is copied", "Ödön 日本語 e\u0301", base::Tabs::kKeep, "Ödön 日本語 e\u0301"},
      {"line feed and tab stay", "a\n\tb", base::Tabs::kKeep, "a\n\tb"},
      {"tab shown in cells", "a\tb", base::Tabs::kShow, "a\\tb"},
      {"carriage return", "ok\rEVIL", base::Tabs::kKeep, "ok\\rEVIL"},
      {"OSC window title and BEL", "\x1b]0;pwned\x07", base::Tabs::kKeep, "\\x1b]0;pwned\\x07"},
      {"OSC 52 clipboard", "\x1b]52;c;ZWNobw==\x1b\\", base::Tabs::kKeep, "\\x1b]52;c;ZWNobw==\\x1b\\"},
      {"DEL", "a\x7f", base::Tabs::kKeep, "a\\x7f"},
      {"C1 CSI as UTF-8",
       "\xc2\x9b"
       "2J",
       base::Tabs::kKeep, "\\u009b2J"},
      {"C1 as a stray byte",
       "\x9b"
       "2J",
       base::Tabs::kKeep, "\\x9b2J"},
      {"U+00A0 is not a control", "\xc2\xa0", base::Tabs::kKeep, "\xc2\xa0"},
      {"other invalid UTF-8 copied", "\xff\xfe", base::Tabs::kKeep, "\xff\xfe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(base::ShowControls(c.input, c.tabs), c.shown);
    // The two functions must agree: HasControls is true exactly where ShowControls changes the
    // text. "a\tb" therefore counts under kShow, while the tab in "a\n\tb" under kKeep does not.
    EXPECT_EQ(base::HasControls(c.input, c.tabs), c.shown != c.input);
  }
}

TEST(ShowControlsInLine, KeepsServerTextOnItsLine) {
  // Line feeds and tabs are escaped here too, so a text cannot start a second line that looks like
  // the program's own output.
  const std::pair<std::string, std::string> cases[] = {
      {"https://v.example/device", "https://v.example/device"},
      {"https://v\nEnter code: FAKE-CODE", "https://v\\nEnter code: FAKE-CODE"},
      {"AB\r\nCD\tEF", "AB\\r\\nCD\\tEF"},
      {"X\x1b[2J\xc2\x9bY", "X\\x1b[2J\\u009bY"},
  };
  for (const auto& [input, shown] : cases) {
    SCOPED_TRACE(input);
    EXPECT_EQ(base::ShowControlsInLine(input), shown);
  }
}

// The one decoder, in its two forms: well-formed sequences only, or any
// sequence the lead byte's bit pattern asks for.
TEST(DecodeUtf8, WellFormedOrAnyPattern) {
  // Both expectations belong to the same text. A length of 0 with code point 0 means that no
  // sequence was decoded.
  struct Utf8Case {
    const char* name;
    std::string text;
    base::Utf8Char well_formed;
    base::Utf8Char any_pattern;
  };
  // For "\xC0\xA0" the lead byte gives 0 and the second byte 0x20, so the loose form yields {0x20,
  // 2}; the strict form refuses it because a space fits in one byte. Bytes after the first
  // character, as in "a\xC3", do not affect the result.
  const Utf8Case cases[] = {
      {"ASCII", "a\xC3", {U'a', 1}, {U'a', 1}},
      {"two bytes", "\xC3\xA9", {0xE9, 2}, {0xE9, 2}},
      {"the highest code point", "\xF4\x8F\xBF\xBFx", {0x10FFFF, 4}, {0x10FFFF, 4}},
      {"three bytes", "\xE2\x80\x83", {0x2003, 3}, {0x2003, 3}},
      {"overlong space", "\xC0\xA0", {0, 0}, {0x20, 2}},
      {"overlong line feed", "\xE0\x80\x8A", {0, 0}, {0x0A, 3}},
      {"overlong in four bytes", "\xF0\x80\x80\xA0", {0, 0}, {0x20, 4}},
      {"surrogate", "\xED\xA0\x80", {0, 0}, {0xD800, 3}},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", {0, 0}, {0x110000, 4}},
      {"lead byte beyond 0xF4", "\xF7\xBF\xBF\xBF", {0, 0}, {0x1FFFFF, 4}},
      {"cut", "\xE2\x80", {0, 0}, {0, 0}},
      {"no continuation byte", "\xC3(", {0, 0}, {0, 0}},
      {"continuation byte first", "\x80", {0, 0}, {0, 0}},
      {"0xF8 and above", "\xF8\x80\x80\x80\x80", {0, 0}, {0, 0}},
      {"empty", "", {0, 0}, {0, 0}},
  };
  for (const Utf8Case& c : cases) {
    SCOPED_TRACE(c.name);
    const base::Utf8Char strict = base::DecodeUtf8(c.text);
    EXPECT_EQ(strict.length, c.well_formed.length);
    EXPECT_EQ(strict.code_point, c.well_formed.code_point);
    const base::Utf8Char loose = base::DecodeUtf8(c.text, base::Utf8Forms::kAnyPattern);
    EXPECT_EQ(loose.length, c.any_pattern.length);
    EXPECT_EQ(loose.code_point, c.any_pattern.code_point);
  }
}

TEST(IsLoopbackHost, OnlyThisMachinesAddresses) {
  const std::pair<const char*, bool> cases[] = {
      {"localhost", true},
      {"LocalHost", true},
      {"127.0.0.1", true},
      {"127.255.0.9", true},
      {"127.000.000.001", true},
      {"::1", true},
      {"[::1]", true},
      {"", false},
      {"localhost.", false},
      {"localhost.evil", false},
      {"127.0.0.1.evil", false},
      {"127.0.0", false},
      {"127.0.0.256", false},
      {"128.0.0.1", false},
      {"127.0.0.1:80", false},
      {"0127.0.0.1", false},
      {"[::2]", false},
      {"::ffff:127.0.0.1", false},
      {"api.example.com", false},
      {"127.0.0.-1", false},
  };
  for (const auto& [host, loopback] : cases) EXPECT_EQ(base::IsLoopbackHost(host), loopback) << host;
}

}  // namespace
