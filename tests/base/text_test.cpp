#include "base/text.hpp"

#include <gtest/gtest.h>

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

}  // namespace
