/*
 * Renders manual pages for small trees and compares single sections of the roff source. Each case
 * builds a root with one subcommand, sets its texts and flags, and renders the page from the
 * reference that AddCommand returns. Section then cuts out the part to compare, so a change
 * elsewhere in the page does not disturb the other expectations.
 */
#include "cli/man.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Constant values keep the rendered page the same from one run to the next.
cli::ManInfo Info() {
  cli::ManInfo info;
  info.date = "2026-01-02";
  info.source = "app 1.0";
  info.manual = "App Manual";
  return info;
}

// The text of the page's section `title` (".SH title" up to the next
// section); empty when the page has none.
std::string Section(const std::string& page, const std::string& title) {
  // The heading is matched together with ".SH " and its line feed, so "OPTIONS" does not find ".SH
  // GLOBAL OPTIONS".
  const std::string head = ".SH " + title + "\n";
  const auto at = page.find(head);
  if (at == std::string::npos) return "";
  const auto start = at + head.size();
  const auto end = page.find("\n.SH ", start);
  // `end` is the line feed before the next heading, and the + 1 keeps it: with start 10 and end 20
  // the section is 11 characters long and ends with its own line feed.
  return page.substr(start, end == std::string::npos ? std::string::npos : end + 1 - start);
}

TEST(ManPageTest, NameLineAndDescription) {
  struct Case {
    const char* name;
    std::string short_desc;
    std::string long_desc;
    std::string manual_desc;
    std::string want_name;         // the NAME section
    std::string want_description;  // the DESCRIPTION section ("" for none)
  };
  // NAME folds the first paragraph onto one line, while DESCRIPTION keeps the line breaks of a
  // paragraph with an indented line between .nf and .fi. Invalid bytes are replaced one by one:
  // the two bytes \xC0\xAF become two U+FFFD, the surrogate's three bytes become three.
  const Case cases[] = {
      {"the first paragraph of the long text, on one line", "Short", "First line\n  second line.\n\nMore text.", "",
       "app\\-run \\- First line second line.\n", ".nf\nFirst line\n  second line.\n.fi\n.PP\nMore text.\n"},
      {"the manual's own description before the long text", "List things", "Long help.",
       "Returns the things, newest first.", "app\\-run \\- Returns the things, newest first.\n",
       "Returns the things, newest first.\n"},
      {"only a short text: named by it, and not repeated", "List things", "", "", "app\\-run \\- List things\n", ""},
      {"characters outside ASCII as UTF-8, a stray byte as U+FFFD", "Tool \u2014 caf\u00e9 \xff!", "", "",
       "app\\-run \\- Tool \u2014 caf\u00e9 \uFFFD!\n", ""},
      {"an overlong form, a surrogate and a cut sequence as U+FFFD byte by byte",
       "a\xC0\xAF b\xED\xA0\x80 c\xF0\x9F\x98", "", "",
       "app\\-run \\- a\uFFFD\uFFFD b\uFFFD\uFFFD\uFFFD c\uFFFD\uFFFD\uFFFD\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cli::Command root("app");
    auto run = std::make_unique<cli::Command>("run");
    run->SetShort(c.short_desc).SetLong(c.long_desc).SetAction([](cli::Command&, const cli::Args&) {
      return base::Ok();
    });
    // The callback is set only when the row has such a text; the other rows check the fallback to
    // the long and then the short description.
    if (!c.manual_desc.empty()) {
      run->SetManual([desc = c.manual_desc](const cli::Command&) {
        cli::ManualText text;
        text.description = desc;
        return text;
      });
    }
    // The tree takes ownership, so `run` is empty from here on and the command is reached through
    // this reference.
    cli::Command& cmd = root.AddCommand(std::move(run));
    const std::string page = cli::ManPage(cmd, Info());
    EXPECT_EQ(Section(page, "NAME"), c.want_name);
    EXPECT_EQ(Section(page, "DESCRIPTION"), c.want_description);
    // Characters outside ASCII must appear as UTF-8 and not as roff escapes of the form \[uXXXX].
    EXPECT_EQ(page.find("\\[u"), std::string::npos);
  }
}

TEST(ManPageTest, ShownHiddenFlagsAndSectionsOfItsOwn) {
  // Both passes build the same flags; the one difference is whether the manual names the hidden
  // flag "data". The hidden "secret" is never named and must be absent both times.
  for (const bool shown : {false, true}) {
    SCOPED_TRACE(shown ? "shown" : "not shown");
    cli::Command root("app");
    root.PersistentFlags().Bool("json", '\0', false, "JSON output");
    auto run = std::make_unique<cli::Command>("run");
    run->SetShort("Run").SetAction([](cli::Command&, const cli::Args&) { return base::Ok(); });
    run->Flags().String("body", '\0', "", "The body");
    run->Flags().String("data", 'd', "", "The same as --body")->SetHidden(true);
    run->Flags().String("secret", '\0', "", "Never listed")->SetHidden(true);
    run->SetManual([shown](const cli::Command&) {
      cli::ManualText text;
      if (shown) text.shown_flags = {"data"};
      // The title is given in mixed case but appears as "REQUEST BODY". The indented JSON is kept
      // as written between .nf and .fi, and the pair at the end becomes a tagged .TP entry.
      text.sections.push_back({"Request body", "A JSON object.\n\n    {\"a\": 1}", {{"a", "integer, required."}}});
      return text;
    });
    cli::Command& cmd = root.AddCommand(std::move(run));
    const std::string page = cli::ManPage(cmd, Info());
    const std::string data =
        shown ? ".TP\n\\fB\\-d\\fR, \\fB\\-\\-data\\fR \\fIstring\\fR\nThe same as \\-\\-body\n" : "";
    EXPECT_EQ(Section(page, "OPTIONS"), ".TP\n\\fB\\-\\-body\\fR \\fIstring\\fR\nThe body\n" + data);
    // After the options, before the inherited ones.
    EXPECT_EQ(Section(page, "REQUEST BODY"),
              "A JSON object.\n.PP\n.nf\n    {\"a\": 1}\n.fi\n.TP\n\\fBa\\fR\ninteger, required.\n");
    EXPECT_LT(page.find(".SH OPTIONS"), page.find(".SH REQUEST BODY"));
    EXPECT_LT(page.find(".SH REQUEST BODY"), page.find(".SH GLOBAL OPTIONS"));
  }
}

}  // namespace
