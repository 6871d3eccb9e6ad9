/*
 * Checks how a request is tried again, how failures become typed errors and how a refused answer
 * is shown. Tests of the free functions pass a fixed current time, so dates give exact pauses. The
 * Exchange tests queue answers or failures on a rig's fake transport, run the exchange, and then
 * read back what was sent, which pauses the fake clock recorded and what reached the output and
 * error writers.
 */
#include "handlers/exchange.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/session_rig.hpp"

namespace handlers {
namespace {

using testing_support::FakeTransport;

using Rig = testing_support::SessionRig;

TEST(RetryAfterTest, SecondsOrDateCappedAt30) {
  // Thu, 01 Jan 2026 00:00:00 GMT
  const std::int64_t now = 1767225600;
  // A result of -1 means the value could not be read, so a date already past gives 0 rather than a
  // negative number. A date counts from now: 00:00:12 against midnight gives 12, while 01:00:00
  // gives 3600 seconds, cut to 30. Spaces around a number are accepted, but text after a complete
  // date is not.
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

TEST(RetryPauseTest, TwoStrengthsOnePolicy) {
  const std::int64_t now = 1767225600;
  // The cases keep pointers to these strings, so they must outlive the loop below. A null pointer
  // in a case means the answer had no Retry-After.
  const std::string two = "2";
  const std::string date = "Thu, 01 Jan 2026 00:00:05 GMT";
  const std::string never = "soon";
  const std::string huge = "99999999";
  const RetryPolicy single{};
  // Up to three retries, with 500 ms as the first pause when the server names none. The pause
  // doubles per retry: at attempt 2 it is 500 * 2 * 2 = 2000 ms.
  const RetryPolicy paging{Retries::kPersistent, 3, 500};
  // The -1 sets no limit on retries: attempt 1000 still gets a pause. Doubling from 2000 ms stops
  // at 30000 ms, the cap that also applies to a huge Retry-After.
  const RetryPolicy listener{Retries::kPersistent, -1, 2000};
  const struct Case {
    const char* name;
    RetryPolicy policy;
    const char* method;
    bool idempotent;
    // Status 0 means that no answer came. The bool then tells a timeout, which even the paging
    // policy does not retry, from a dropped connection, which it does.
    TryOutcome outcome;
    // Counts from zero, so 3 is the fourth try, and a policy of three retries gives up there.
    int attempt;
    std::optional<std::int64_t> want_ms;
  } cases[] = {
      {"single GET, 429 asks 2 s", single, "GET", false, {429, false, &two}, 0, 2000},
      {"single GET, 503 asks by date", single, "GET", false, {503, false, &date}, 0, 5000},
      {"single HEAD, 429 asks", single, "HEAD", false, {429, false, &two}, 2, 2000},
      {"single GET, 503 without Retry-After", single, "GET", false, {503, false, nullptr}, 0, std::nullopt},
      {"single GET, unreadable Retry-After", single, "GET", false, {429, false, &never}, 0, std::nullopt},
      {"single GET, 502 asks", single, "GET", false, {502, false, &two}, 0, std::nullopt},
      {"single GET, dropped connection", single, "GET", false, {0, false, nullptr}, 0, std::nullopt},
      {"single GET, fourth try", single, "GET", false, {429, false, &two}, 3, std::nullopt},
      {"single POST without a key", single, "POST", false, {429, false, &two}, 0, std::nullopt},
      {"single POST with a key", single, "POST", true, {429, false, &two}, 0, 2000},
      {"paging 502, first pause", paging, "GET", false, {502, false, nullptr}, 0, 500},
      {"paging 504, third pause", paging, "GET", false, {504, false, nullptr}, 2, 2000},
      {"paging 429 asks", paging, "GET", false, {429, false, &two}, 1, 2000},
      {"paging dropped connection", paging, "GET", false, {0, false, nullptr}, 1, 1000},
      {"paging timed out", paging, "GET", false, {0, true, nullptr}, 0, std::nullopt},
      {"paging 500", paging, "GET", false, {500, false, nullptr}, 0, std::nullopt},
      {"paging 404", paging, "GET", false, {404, false, &two}, 0, std::nullopt},
      {"paging after three retries", paging, "GET", false, {503, false, nullptr}, 3, std::nullopt},
      {"listener without end, capped", listener, "GET", false, {503, false, nullptr}, 1000, 30000},
      {"listener doubles its poll", listener, "GET", false, {0, false, nullptr}, 2, 8000},
      {"listener, Retry-After capped", listener, "GET", false, {503, false, &huge}, 0, 30000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto pause = RetryPause(c.policy, c.method, c.idempotent, c.outcome, c.attempt, now);
    // Must stop the test on a mismatch, since the comparison below dereferences want_ms whenever
    // there is a pause.
    ASSERT_EQ(pause.has_value(), c.want_ms.has_value());
    if (pause) {
      EXPECT_EQ(pause->count(), *c.want_ms);
    }
  }
}

TEST(AnswerErrorTest, TakesTheAPIsFieldsAndTheRequestIdHeader) {
  http::Response answer;
  answer.status = 402;
  // No header is set yet, so the request id can come only from the body here. The API's own text
  // goes to detail, and message holds just the status.
  const base::Error full = AnswerError(
      answer, R"({"error":{"code":"card_declined","message":"Declined","param":"card","request_id":"req_9"}})");
  EXPECT_EQ(full.message, "HTTP 402");
  EXPECT_EQ(full.kind, base::ErrorKind::kHTTP);
  EXPECT_EQ(full.status, 402);
  EXPECT_EQ(full.code, "card_declined");
  EXPECT_EQ(full.detail, "Declined");
  EXPECT_EQ(full.param, "card");
  EXPECT_EQ(full.request_id, "req_9");

  answer.headers.Set("X-Request-Id", "req_header");
  // A body that is not JSON is no failure in itself: the API's fields stay empty and the request
  // id comes from the header.
  const base::Error plain = AnswerError(answer, "<html>busy</html>");
  EXPECT_EQ(plain.message, "HTTP 402");
  EXPECT_EQ(plain.code, "");
  EXPECT_EQ(plain.detail, "");
  EXPECT_EQ(plain.request_id, "req_header");
  // A page's context is added in front; the fields stay.
  const base::Error paged = full.Wrap("page 2 failed after 3 records");
  EXPECT_EQ(paged.message, "page 2 failed after 3 records: HTTP 402");
  EXPECT_EQ(paged.status, 402);
  EXPECT_EQ(paged.request_id, "req_9");
}

TEST(ExchangeTest, SingleRequestsRetryOnlyWhenAsked) {
  const struct Case {
    const char* name;
    const char* method;
    std::vector<http::Header> headers;
    std::vector<std::pair<int, const char*>> answers;  // status, Retry-After (null: none)
    int want_status;
    // Counts the first try too: four requests mean three retries and three recorded pauses, even
    // when each pause is 0 ms.
    std::size_t want_sent;
    std::vector<std::int64_t> want_sleeps;
  } cases[] = {
      {"GET after 429 with Retry-After", "GET", {}, {{429, "2"}, {200, nullptr}}, 200, 2, {2000}},
      {"GET after 503 without it", "GET", {}, {{503, nullptr}}, 503, 1, {}},
      {"GET stops after three retries", "GET", {}, {{429, "0"}, {429, "0"}, {503, "0"}, {429, "0"}}, 429, 4, {0, 0, 0}},
      {"POST without an idempotency key", "POST", {}, {{429, "1"}}, 429, 1, {}},
      {"POST with one", "POST", {{"Idempotency-Key", "k1"}}, {{503, "1"}, {201, nullptr}}, 201, 2, {1000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    for (const auto& [status, after] : c.answers) {
      std::vector<http::Header> headers;
      if (after != nullptr) headers.push_back({"Retry-After", after});
      rig.transport->Answer(status, headers, "{}");
    }
    FakeTransport* transport = rig.transport;
    Exchange exchange(rig.session, false, "", RetryPolicy{});
    ASSERT_TRUE(exchange.Open());
    APIRequest request;
    request.method = c.method;
    request.target = "/customers";
    request.headers = c.headers;
    auto answer = exchange.Send(request);
    // A 429 or 503 left after the last try is still an answer, not an error; telling success from
    // refusal is up to the caller.
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(answer->status, c.want_status);
    EXPECT_EQ(transport->sent.size(), c.want_sent);
    EXPECT_EQ(rig.clock.sleeps, c.want_sleeps);
    for (const http::WireRequest& sent : transport->sent) {
      EXPECT_EQ(sent.url, "https://api.example/customers");
      const std::string* key = sent.headers.Get("X-Api-Key");
      EXPECT_TRUE(key != nullptr && *key == "tsr_test_key");
    }
  }
}

TEST(ExchangeTest, ACopiedBodyIsNeverARetriedOne) {
  // In agent mode the body is copied while it arrives; the 429 that is
  // tried again must not reach standard output.
  Rig rig;
  rig.transport->Answer(429, {{"Retry-After", "1"}}, "slow down");
  rig.transport->Answer(200, {}, "[1]");
  Exchange exchange(rig.session, true, "", RetryPolicy{});
  ASSERT_TRUE(exchange.Open());
  CopyingSink copy(rig.io.out);
  APIRequest request;
  request.target = "/x";
  request.sink = &copy;
  auto answer = exchange.Send(request);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_TRUE(answer->body_in_sink);
  // No line feed follows yet: CopyingSink adds one in Finish, and Send leaves that call to its
  // caller.
  EXPECT_EQ(rig.out.text(), "[1]");
}

TEST(ExchangeTest, FailuresAreTyped) {
  Rig rig;
  rig.transport->Fail(http::SendFailure::kNoAnswer, "connection refused");
  Exchange exchange(rig.session, false, "", RetryPolicy{});
  ASSERT_TRUE(exchange.Open());
  APIRequest request;
  request.target = "/x";
  auto answer = exchange.Send(request);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, base::ErrorKind::kNetwork);
  EXPECT_NE(answer.error().message.find("connection refused"), std::string::npos) << answer.error().message;

  // A limit the environment sets wrong fails before anything is opened.
  Rig bad(base::Environment(std::map<std::string, std::string, std::less<>>{{"TESSARO_MAX_ANSWER_MB", "lots"}}));
  Exchange refused(bad.session, false, "", RetryPolicy{});
  auto opened = refused.Open();
  ASSERT_FALSE(opened);
  EXPECT_NE(opened.error().message.find("TESSARO_MAX_ANSWER_MB"), std::string::npos);
  EXPECT_TRUE(bad.transport->sent.empty());
}

TEST(ExchangeTest, RefuseShowsTheBodyOnce) {
  http::Response answer;
  answer.status = 404;
  // Holds an escape and a bell character, which a terminal would act on. When stderr is a terminal
  // they are written as visible text; otherwise the bytes pass unchanged.
  const std::string body = "{\"error\":\"nope \x1b]0;x\x07\"}";
  // Agent mode puts the bare body on standard output and nothing on stderr. Otherwise message and
  // body both go to stderr, which keeps standard output empty.
  const struct Case {
    bool agent;
    bool tty;
    // True when the body already reached standard output while it arrived; in agent mode Refuse
    // then prints nothing more.
    bool copied;
    std::string want_out;
    std::string want_err;
  } cases[] = {
      {true, false, false, body + "\n", ""},
      {true, false, true, "", ""},
      {false, false, false, "", "Error: HTTP 404\n" + body + "\n"},
      {false, true, false, "", "Error: HTTP 404\n{\"error\":\"nope \\x1b]0;x\\x07\"}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.agent) + std::to_string(c.tty) + std::to_string(c.copied));
    Rig rig;
    rig.io.stderr_is_tty = c.tty;
    Exchange exchange(rig.session, c.agent, "", RetryPolicy{});
    const base::Error error = exchange.Refuse(answer, body, c.copied);
    EXPECT_EQ(error.status, 404);
    EXPECT_EQ(rig.out.text(), c.want_out);
    EXPECT_EQ(rig.err.text(), c.want_err);
  }
}

}  // namespace
}  // namespace handlers
