/*
 * Checks the quoting used in messages: whole strings, single characters and lists in backquotes.
 * Printable UTF-8 is copied, while control characters, invisible characters and malformed bytes
 * come out as escapes.
 */
#include "cli/quote.hpp"

#include <gtest/gtest.h>

namespace cli {
namespace {

TEST(QuoteTest, EscapesLikeTheDoubleQuotedForm) {
  struct Case {
    std::string in;
    const char* want;
  };
  const Case cases[] = {
      {"nosuch", R"("nosuch")"},
      {"", R"("")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"back\\slash", R"("back\\slash")"},
      {"tab\there\n", R"("tab\there\n")"},
      {std::string("nul\0x", 5), R"("nul\x00x")"},
      {"\x7f\x1b", R"("\x7f\x1b")"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      {"\xff\xc3", R"("\xff\xc3")"},
      {"\xc0\xaf", R"("\xc0\xaf")"},            // overlong form of '/'
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},    // a surrogate
      {"\xc2\xa0", R"("\u00a0")"},              // no-break space
      {"\xe2\x80\x8b", R"("\u200b")"},          // zero-width space
      {"\xc2\x85", R"("\u0085")"},              // C1 control
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},  // language tag
      {"'", R"("'")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(Quote(c.in), c.want);
  }
}

TEST(QuoteTest, SingleCharactersAndBackquotedLists) {
  // The roles of the quotes swap here: the single quote is escaped and the double quote stays
  // bare.
  EXPECT_EQ(QuoteChar("x"), "'x'");
  EXPECT_EQ(QuoteChar("'"), R"('\'')");
  EXPECT_EQ(QuoteChar("\""), "'\"'");
  EXPECT_EQ(QuoteChar("\xc3\xa9"), "'\xc3\xa9'");
  EXPECT_EQ(QuoteChar("\xc3"), R"('\xc3')");

  EXPECT_EQ(BackquoteList({"nosuch"}), "[`nosuch`]");
  EXPECT_EQ(BackquoteList({"a", "b c", ""}), "[`a` `b c` ``]");
  // A backquote or a line feed cannot stand inside backquotes, so those items switch to the
  // double-quoted form; a tab stays as it is.
  EXPECT_EQ(BackquoteList({"x`y", "new\nline", "tab\t"}), "[\"x`y\" \"new\\nline\" `tab\t`]");
  EXPECT_EQ(BackquoteList({}), "[]");
}

}  // namespace
}  // namespace cli
