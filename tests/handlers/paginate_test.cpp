/*
 * Checks the arithmetic behind paged requests: the target of a page, whether a page is worth
 * asking for, and which flag values are accepted. The tables pair ordinary pages with positions
 * near the end of the 64-bit range, where a sum or product must be refused and not wrap. The last
 * test covers undoing percent escapes.
 */
#include "handlers/paginate.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/flag.hpp"

namespace handlers {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::size_t kLastIndex = std::numeric_limits<std::size_t>::max();
constexpr std::int64_t kE15 = kMaxPagingFlag;

// The style must be one that ParsePagingStyle knows, as its result is dereferenced at once.
// paging.page_size stays 100 while page_size varies, so limit=3 in an expected target shows that
// page_size is the one used.
PagedRequest Paged(std::string style, std::int64_t page_size, std::int64_t start, std::vector<QueryPart> query = {}) {
  PagedRequest request;
  request.path = "/items";
  request.paging.style = *vandra::ParsePagingStyle(style);
  request.paging.page_size = 100;
  request.page_size = page_size;
  request.start_number = start;
  request.query = std::move(query);
  return request;
}

// With 10^15 records a page and the same start, index 9000 gives the offset 9001 * 10^15, which
// still fits; index 9223 gives 9224 * 10^15, just past the largest int64.
TEST(PageTargetTest, PagingParametersTakeTheirPlaceAndLargeNumbersStayExact) {
  // These values are already escaped and pass through as they are, while the cursor is escaped by
  // PageTarget. Parameters of another style stay too: the offset style keeps page=2.
  const std::vector<QueryPart> query{{"search", "a%20b"}, {"offset", ""}, {"limit", "7"}, {"page", "2"}};
  const struct Case {
    const char* name;
    PagedRequest request;
    // Counts from zero. The offset is start + index * page size, as in 0 + 2 * 3 = 6. The page
    // number is start + index, with a start of 0 counting as 1.
    std::size_t index;
    const char* cursor;
    const char* want;  // the target, or the error
  } cases[] = {
      {"offset in place", Paged("offset", 3, 0, query), 2, "", "/items?search=a%20b&offset=6&limit=3&page=2"},
      {"page in place", Paged("page", 3, 0, query), 0, "", "/items?search=a%20b&offset=&limit=3&page=1"},
      {"added at the end", Paged("page", 5, 4), 1, "", "/items?limit=5&page=5"},
      {"cursor", Paged("cursor", 2, 0), 3, "a b&c", "/items?limit=2&starting_after=a%20b%26c"},
      {"no cursor yet", Paged("cursor", 2, 0), 0, "", "/items?limit=2"},
      {"largest flags", Paged("offset", kE15, kE15), 9000, "",
       "/items?limit=1000000000000000&offset=9001000000000000000"},
      {"offset past int64", Paged("offset", kE15, kE15), 9223, "", "its offset would pass 9223372036854775807"},
      {"last page number", Paged("page", kE15, kMax - 1), 1, "",
       "/items?limit=1000000000000000&page=9223372036854775807"},
      {"page past int64", Paged("page", kE15, kE15), kLastIndex, "", "its page would pass 9223372036854775807"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto target = PageTarget(c.request, c.index, c.cursor);
    EXPECT_EQ(target ? *target : target.error().message, c.want);
  }
}

// A page is wanted while fewer records than the total come before it. With page size 3 and start
// page 2, index 2 is page 4, which has 9 records before it, so a total of 9 ends the run. The
// first page is asked for even when the start lies past the total.
TEST(PageWantedTest, StopsAtTheTotalAndMaxItemsWithoutOverflow) {
  auto with_max = [](PagedRequest request, std::int64_t max_items) {
    request.max_items = max_items;
    return request;
  };
  const struct Case {
    const char* name;
    PagedRequest request;
    std::size_t index;
    std::optional<std::int64_t> total;
    bool want;
  } cases[] = {
      {"offset below the total", Paged("offset", 3, 0), 2, 8, true},
      {"offset at the total", Paged("offset", 3, 0), 3, 9, false},
      {"first page always", Paged("offset", 3, 50), 0, 8, true},
      {"page below the total", Paged("page", 3, 2), 1, 10, true},
      {"page at the total", Paged("page", 3, 2), 2, 9, false},
      {"no total", Paged("page", 3, 2), 1000, std::nullopt, true},
      {"max items ahead", with_max(Paged("offset", 3, 0), 7), 2, std::nullopt, true},
      {"max items reached", with_max(Paged("cursor", 3, 0), 6), 2, std::nullopt, false},
      // Positions past INT64_MAX are past any total and any --max-items.
      {"page position overflows", Paged("page", kE15, kE15), 1, 999'999'999'999'999'999, false},
      {"max items product overflows", with_max(Paged("cursor", kE15, 0), kMax), 1u << 20, std::nullopt, false},
      {"offset overflows", Paged("offset", kE15, kE15), 9223, std::nullopt, false},
      {"last index", Paged("offset", 1, 0), kLastIndex, kMax, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PageWanted(c.request, c.index, c.total), c.want);
  }
}

// Both flag kinds share one bound and one message. A float passes only if it is whole, so 1e15
// does and 2.5 does not, and -0 counts as 0.
TEST(PagingFlagNumberTest, WholeNumbersUpToTheBound) {
  const std::string error = "--limit must be a whole number from 0 to 1000000000000000 with --paginate";
  const struct Case {
    cli::FlagKind kind;
    const char* value;
    std::int64_t want;  // -1: the error
  } cases[] = {
      {cli::FlagKind::kInt, "0", 0},
      {cli::FlagKind::kInt, "1000000000000000", kE15},
      {cli::FlagKind::kInt, "1000000000000001", -1},
      {cli::FlagKind::kInt, "9223372036854775807", -1},
      {cli::FlagKind::kInt, "-1", -1},
      {cli::FlagKind::kFloat, "1e15", kE15},
      {cli::FlagKind::kFloat, "2.5", -1},
      {cli::FlagKind::kFloat, "1e300", -1},
      {cli::FlagKind::kFloat, "nan", -1},
      {cli::FlagKind::kFloat, "-0", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    cli::Flag flag("limit", '\0', c.kind, "");
    ASSERT_TRUE(flag.Set(c.value));
    FlagNumber given;
    given.kind = c.kind == cli::FlagKind::kInt ? FlagNumber::Kind::kInt : FlagNumber::Kind::kFloat;
    given.whole = flag.int_value();
    given.real = flag.float_value();
    auto number = PagingFlagNumber(given, "limit");
    if (c.want < 0) {
      EXPECT_EQ(number ? "no error" : number.error().message, error);
    } else {
      EXPECT_EQ(number ? *number : -1, c.want);
    }
  }
  // A FlagNumber left at its defaults stands for a flag not given and yields 0, not an error.
  auto absent = PagingFlagNumber(FlagNumber{}, "limit");
  EXPECT_EQ(absent ? *absent : -1, 0);
}

// A plus sign stays a plus, a decoded byte need not form valid UTF-8, and a percent sign without
// two hex digits after it is kept as it stands.
TEST(QueryUnescapeTest, DecodesPercentEscapesOnly) {
  EXPECT_EQ(QueryUnescape("a%20b%2Fc+d"), "a b/c+d");
  EXPECT_EQ(QueryUnescape("%e9%"), "\xe9%");
  EXPECT_EQ(QueryUnescape("%zz%4"), "%zz%4");
}

}  // namespace
}  // namespace handlers
