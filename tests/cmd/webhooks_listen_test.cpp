/*
 * Checks the helpers for webhook events: reading a page of events from JSON, signing a body, and
 * writing times and delays as text.
 */
#include "cmd/webhooks/listen.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

namespace cmd::webhooks {
namespace {

// Bodies are written anew, not copied: keys are sorted, blanks dropped, 1.50 becomes 1.5, and <, >
// and & are escaped. A missing type is allowed and reads as empty.
TEST(ParseEventsPage, KeepsOrderIdsTypesAndCompactBodies) {
  auto events = ParseEventsPage(R"([ {"type": "b.c", "id": "evt_2", "n": 1.50},
                                      {"id": "evt_1", "data": {"k": "<&>"}} ])");
  ASSERT_TRUE(events) << events.error().message;
  ASSERT_EQ(events->size(), 2u);
  EXPECT_EQ((*events)[0].id, "evt_2");
  EXPECT_EQ((*events)[0].type, "b.c");
  EXPECT_EQ((*events)[0].body, R"({"id":"evt_2","n":1.5,"type":"b.c"})");
  EXPECT_EQ((*events)[1].type, "");
  EXPECT_EQ((*events)[1].body, R"({"data":{"k":"\u003c\u0026\u003e"},"id":"evt_1"})");
  EXPECT_TRUE(ParseEventsPage("[]")->empty());
}

// One bad event rejects the whole page, as the last case shows with a valid event in front.
TEST(ParseEventsPage, RejectsWhatIsNotAListOfEvents) {
  const char* cases[] = {
      "", "nope", "{}", R"({"data":[]})", "[1]", R"([{"id":""}])", R"([{"id":7}])", R"([{"id":"evt_1"},{"type":"x"}])"};
  for (const char* body : cases) EXPECT_FALSE(ParseEventsPage(body)) << body;
}

// The time stands both in the header and in the signed text, so a receiver can recompute the HMAC
// from the header, the body and the secret.
TEST(SignatureHeader, TimeAndHmacOfTimeDotBody) {
  // hmac.new(b"whsec_k", b"1700000000.{}", sha256).hexdigest()
  auto header = SignatureHeader("whsec_k", 1700000000, "{}");
  ASSERT_TRUE(header) << header.error().message;
  EXPECT_EQ(*header,
            "t=1700000000,v1=" + std::string("8b20524faff2b12e1089e404a8cf60fbe577e5320e899ebff7329ebbcb9ada22"));
}

// The last case is a leap day in a century year, which exists because 2000 is divisible by 400.
TEST(EventTime, Iso8601InUtc) {
  struct Case {
    std::time_t at;
    const char* text;
  } cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {1797541784, "2026-12-17T21:09:44Z"},
      {951782400, "2000-02-29T00:00:00Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(EventTime(c.at), c.text);
  }
}

// The argument is in milliseconds. Zeros after the point must survive: 50 gives 0.05, not 0.5.
TEST(FormatDelay, SecondsWithoutTrailingZeros) {
  EXPECT_EQ(FormatDelay(0), "0s");
  EXPECT_EQ(FormatDelay(2000), "2s");
  EXPECT_EQ(FormatDelay(1500), "1.5s");
  EXPECT_EQ(FormatDelay(50), "0.05s");
  EXPECT_EQ(FormatDelay(30001), "30.001s");
}

}  // namespace
}  // namespace cmd::webhooks
