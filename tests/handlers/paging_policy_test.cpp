/*
 * Checks the paging rules first alone, then inside a whole run. Walk feeds made-up pages to a
 * PagingPolicy in the order ToStart, Take, Printed and logs the steps, so a table can state which
 * pages are asked for ahead, how many records are printed and where a run ends or fails. The last
 * test runs Paginate over a fake transport and clock to check retries, pauses, output and the
 * final error.
 */
#include "handlers/paging_policy.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "handlers/paginate.hpp"
#include "support/session_rig.hpp"

namespace handlers {
namespace {

// One made-up answer: the ids of its records and its paging headers.
struct Page {
  // An empty string stands for a record without an id; Walk turns it into nullopt.
  std::vector<std::string> ids;
  // Null means the header is absent, which is not the same as a value of false.
  const char* has_more = nullptr;
  const char* total = nullptr;
};

PagedRequest Request(std::string style, std::int64_t page_size, std::int64_t max_items = 0) {
  PagedRequest request;
  request.path = "/items";
  request.paging.style = *vandra::ParsePagingStyle(style);
  request.paging.page_size = page_size;
  request.page_size = page_size;
  request.max_items = max_items;
  return request;
}

// Runs the policy over `pages` as PageRun does: the pages it asks for
// before each wait, what it makes of each answer, until the last page or
// a failure. Returns what happened, one line per step.
std::vector<std::string> Walk(const PagedRequest& request, const std::vector<Page>& pages) {
  PagingPolicy policy(request);
  std::vector<std::string> log;
  for (std::size_t index = 0; index < pages.size(); ++index) {
    std::string asked;
    // ToStart names only pages not asked for before: with six ahead, waiting for index 1 brings 1
    // to 6, and waiting for index 2 adds only 7.
    for (std::size_t page : policy.ToStart(index)) asked += (asked.empty() ? "" : ",") + std::to_string(page);
    if (!asked.empty())
      log.push_back("ask " + asked +
                    (request.paging.style == vandra::PagingStyle::kCursor ? " after " + policy.cursor() : ""));
    const Page& page = pages[index];
    // The answer holds pointers to these copies, so they must live until Take has returned.
    const std::string more = page.has_more ? page.has_more : "";
    const std::string total = page.total ? page.total : "";
    PageAnswer answer;
    answer.received = page.ids.size();
    answer.id_at = [&page](std::size_t at) -> std::optional<std::string> {
      if (page.ids[at].empty()) return std::nullopt;
      return page.ids[at];
    };
    answer.has_more = page.has_more ? &more : nullptr;
    answer.total_count = page.total ? &total : nullptr;
    auto step = policy.Take(index, answer);
    if (!step) {
      log.push_back(step.error().message);
      return log;
    }
    // Comes after Take, with the count it allowed, and feeds the number of records given in later
    // failure messages. When Take itself fails on the first page, as with the missing id, nothing
    // has been printed and the message says 0 records.
    policy.Printed(step->count);
    log.push_back("print " + std::to_string(step->count) + (step->last ? ", last" : ""));
    if (step->last) return log;
  }
  // Reached only if the policy wants more pages than the table supplies; no case expects it.
  log.push_back("out of pages");
  return log;
}

// With a total of 5 and pages of 2, index 2 starts at record 4 and index 3 would start at 6, so
// only 1 and 2 are asked ahead. With max-items 3, index 1 is cut to one record. Asked pages are
// logged from zero, while error messages count from one. A repeat of the previous page and a
// return to an older one get different messages.
TEST(PagingPolicyTest, StylesLimitsAndGuards) {
  const struct Case {
    const char* name;
    PagedRequest request;
    std::vector<Page> pages;
    std::vector<std::string> want;
  } cases[] = {
      {"offset: first page alone, then six ahead; a short page ends",
       Request("offset", 2),
       {{{"a", "b"}}, {{"c", "d"}}, {{"e"}}},
       {"ask 0", "print 2", "ask 1,2,3,4,5,6", "print 2", "ask 7", "print 1, last"}},
      {"offset: the total bounds the look-ahead",
       Request("offset", 2),
       {{{"a", "b"}, "true", "5"}, {{"c", "d"}, "true"}, {{"e"}, "false"}},
       {"ask 0", "print 2", "ask 1,2", "print 2", "print 1, last"}},
      {"page: X-Has-More false ends a full page",
       Request("page", 2),
       {{{"a", "b"}, "false"}},
       {"ask 0", "print 2, last"}},
      {"page: an empty page ends whatever it says",
       Request("page", 2),
       {{{"a", "b"}}, {{}, "true"}},
       {"ask 0", "print 2", "ask 1,2,3,4,5,6", "print 0, last"}},
      {"max-items cuts the page that reaches it and asks no further",
       Request("offset", 2, 3),
       {{{"a", "b"}}, {{"c", "d"}}},
       {"ask 0", "print 2", "ask 1", "print 1, last"}},
      {"cursor: one page at a time, after the last id",
       Request("cursor", 2),
       {{{"a", "b"}, "true"}, {{"c", "d"}, "true"}, {{"e"}, "false"}},
       {"ask 0 after ", "print 2", "ask 1 after b", "print 2", "ask 2 after d", "print 1, last"}},
      {"cursor: a page that repeats the previous one",
       Request("cursor", 2),
       {{{"a", "b"}, "true"}, {{"a", "b"}, "true"}},
       {"ask 0 after ", "print 2", "ask 1 after b",
        "page 2 failed after 2 records: it repeats the previous page (the server ignored the paging parameter)"}},
      {"cursor: pages that go round in a circle",
       Request("cursor", 1),
       {{{"a"}, "true"}, {{"b"}, "true"}, {{"a"}, "true"}},
       {"ask 0 after ", "print 1", "ask 1 after a", "print 1", "ask 2 after b",
        "page 3 failed after 2 records: it leads back to an earlier page (the server's cursors go round in a circle)"}},
      {"cursor: a last record without an id",
       Request("cursor", 2),
       {{{"a", ""}, "true"}},
       {"ask 0 after ", "page 2 failed after 0 records: the last record of page 1 has no id"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Walk(c.request, c.pages), c.want);
  }
}

// A whole paged run over the session's fakes: no sockets, no sleeps.
using PagedRig = testing_support::SessionRig;

// The first page succeeds in each case and the second decides. A 503 on four tries sleeps three
// times and then fails, a 502 without Retry-After waits 500 and then 1000 ms, and a 404 is not
// retried.
TEST(PaginateTest, RetriesAFailingPageThenReportsIt) {
  const struct Case {
    const char* name;
    std::vector<std::pair<int, const char*>> second_page;  // status, Retry-After, per try
    int want_status;                                       // 0: the run succeeds
    std::vector<std::int64_t> want_sleeps;
    const char* want_out;
  } cases[] = {
      {"503 with Retry-After, then the page", {{503, "2"}, {200, nullptr}}, 0, {2000}, "[\"a\",\"b\",\"c\"]\n"},
      {"502 twice, backing off",
       {{502, nullptr}, {502, nullptr}, {200, nullptr}},
       0,
       {500, 1000},
       "[\"a\",\"b\",\"c\"]\n"},
      {"503 on every try", {{503, "0"}, {503, "0"}, {503, "0"}, {503, "0"}}, 503, {0, 0, 0}, "[\"a\",\"b\"\n"},
      {"404 at once", {{404, nullptr}}, 404, {}, "[\"a\",\"b\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PagedRig rig;
    // A full page of two with more announced, so the run has to go on to the second page.
    rig.transport->Answer(200, {{"X-Has-More", "true"}}, R"(["a","b"])");
    for (const auto& [status, after] : c.second_page) {
      std::vector<http::Header> headers;
      if (after != nullptr) headers.push_back({"Retry-After", after});
      rig.transport->Answer(status, headers, status == 200 ? R"(["c"])" : R"({"error":{"code":"busy"}})");
    }
    PagedRequest request = Request("offset", 2);
    request.form = output::RecordForm::kAgent;
    request.options.agent = true;
    RequestOptions options;
    options.output.agent = true;
    base::Status status = Paginate(rig.session, options, request);
    EXPECT_EQ(rig.clock.sleeps, c.want_sleeps);
    // Compares only the start of the output. After a failure the records already printed stay, and
    // their line ends without the closing bracket, so it does not read as a complete JSON array.
    EXPECT_EQ(rig.out.text().substr(0, std::string(c.want_out).size()), c.want_out);
    if (c.want_status == 0) {
      EXPECT_TRUE(status) << status.error().message;
      continue;
    }
    ASSERT_FALSE(status);
    // The failure becomes a paging error, yet keeps the status and code of the answer that caused
    // it, so a caller can still tell a 503 from a 404.
    EXPECT_EQ(status.error().kind, base::ErrorKind::kPaging);
    EXPECT_EQ(status.error().status, c.want_status);
    EXPECT_EQ(status.error().code, "busy");
    EXPECT_EQ(status.error().message, "page 2 failed after 2 records: HTTP " + std::to_string(c.want_status));
  }
}

}  // namespace
}  // namespace handlers
