#include "base/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

struct Case {
  const char* name;
  std::string input;
  base::Tabs tabs;
  std::string shown;
};

TEST(ShowControls, WritesTerminalControlsVisibly) {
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
    EXPECT_EQ(base::HasControls(c.input, c.tabs), c.shown != c.input);
  }
}

TEST(ShowControlsInLine, KeepsServerTextOnItsLine) {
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

TEST(IsLoopbackHost, OnlyThisMachinesAddresses) {
  const std::pair<const char*, bool> cases[] = {
      {"localhost", true},       {"LocalHost", true},        {"127.0.0.1", true},   {"127.255.0.9", true},
      {"127.000.000.001", true}, {"::1", true},              {"[::1]", true},       {"", false},
      {"localhost.", false},     {"localhost.evil", false},  {"127.0.0.1.evil", false},
      {"127.0.0", false},        {"127.0.0.256", false},     {"128.0.0.1", false},  {"127.0.0.1:80", false},
      {"0127.0.0.1", false},     {"[::2]", false},           {"::ffff:127.0.0.1", false},
      {"api.example.com", false}, {"127.0.0.-1", false},
  };
  for (const auto& [host, loopback] : cases) EXPECT_EQ(base::IsLoopbackHost(host), loopback) << host;
}

}  // namespace
