#include "handlers/paginate.hpp"

#include <gtest/gtest.h>

namespace handlers {
namespace {

TEST(RetryAfterTest, SecondsOrDateCappedAt30) {
  // Thu, 01 Jan 2026 00:00:00 GMT
  const std::int64_t now = 1767225600;
  const struct {
    const char* value;
    int seconds;
  } cases[] = {
      {"0", 0},
      {" 7 ", 7},
      {"30", 30},
      {"31", 30},
      {"99999999999", 30},
      {"Thu, 01 Jan 2026 00:00:12 GMT", 12},
      {"Thu, 01 Jan 2026 01:00:00 GMT", 30},
      {"Wed, 31 Dec 2025 23:00:00 GMT", 0},
      {"", -1},
      {"-1", -1},
      {"1.5", -1},
      {"soon", -1},
      {"Thu, 01 Jan 2026 00:00:12 GMT x", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(RetryAfterSeconds(c.value, now), c.seconds) << c.value;
}

TEST(QueryUnescapeTest, DecodesPercentEscapesOnly) {
  EXPECT_EQ(QueryUnescape("a%20b%2Fc+d"), "a b/c+d");
  EXPECT_EQ(QueryUnescape("%e9%"), "\xe9%");
  EXPECT_EQ(QueryUnescape("%zz%4"), "%zz%4");
}

}  // namespace
}  // namespace handlers
