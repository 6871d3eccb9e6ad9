/*
 * Pins the exact text base::Logger writes: a time stamp, WARN, the message, then key=value pairs
 * in the order given. A StringWriter collects the lines, and a fixed clock passed to the logger
 * makes them comparable as a whole. QuoteLogValue is checked on its own.
 */
#include "base/logger.hpp"

#include <gtest/gtest.h>

#include <cctype>

namespace {

TEST(LoggerTest, WritesOneLinePerWarningWithAttributesInOrder) {
  base::StringWriter out;
  base::Logger logger(out, [] { return std::string("2026/05/01 09:30:00"); });
  logger.Warn("No name set of requestBody, defaulting to vandra-data", {{"id", "invoices_create"}});
  logger.Warn("TODO: Unhandled param", {{"name", "tags"}, {"type", "array"}});
  // Without attributes the line ends right after the message, with no trailing space.
  logger.Warn("bare");
  EXPECT_EQ(out.text(),
            "2026/05/01 09:30:00 WARN No name set of requestBody, defaulting to vandra-data "
            "id=invoices_create\n"
            "2026/05/01 09:30:00 WARN TODO: Unhandled param name=tags type=array\n"
            "2026/05/01 09:30:00 WARN bare\n");
}

TEST(LoggerTest, DefaultClockIsLocalDateAndTime) {
  base::StringWriter out;
  base::Logger logger(out);
  logger.Warn("m", {{"k", "v"}});
  // Shape "dddd/dd/dd dd:dd:dd", then the fixed rest.
  const std::string shape = "dddd/dd/dd dd:dd:dd";
  const std::string& text = out.text();
  // Asserted before the loop, which indexes text by the positions of shape and would run past a
  // shorter line.
  ASSERT_EQ(text.size(), shape.size() + std::string(" WARN m k=v\n").size()) << text;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    if (shape[i] == 'd') {
      EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(text[i]))) << text;
    } else {
      EXPECT_EQ(text[i], shape[i]) << text;
    }
  }
  EXPECT_EQ(text.substr(shape.size()), " WARN m k=v\n");
}

TEST(LoggerTest, QuotesValuesThatWouldBreakTheLine) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"plain_id-1.2", "plain_id-1.2"},
      {"", "\"\""},
      {"a b", "\"a b\""},
      {"k=v", "\"k=v\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"back\\slash", "back\\slash"},  // a backslash alone does not force quotes
      {"tab\there", "\"tab\\there\""},
      {"line\nfeed", "\"line\\nfeed\""},
      {std::string("nul\0x", 5), "\"nul\\x00x\""},
      {"del\x7f", "\"del\\x7f\""},
      {"caf\xc3\xa9", "caf\xc3\xa9"},           // printable UTF-8 stays bare
      {"nb\xc2\xa0sp", "\"nb\\u00a0sp\""},      // no-break space
      {"zw\xe2\x80\x8bsp", "\"zw\\u200bsp\""},  // zero-width space
      {"bad\xff", "\"bad\\xff\""},              // not UTF-8
      {"cut\xe2\x82", "\"cut\\xe2\\x82\""},     // truncated sequence
      {"quote\" and \\", "\"quote\\\" and \\\\\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(base::QuoteLogValue(c.in), c.want);
  }
}

}  // namespace
