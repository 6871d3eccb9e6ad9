/*
 * Runs the OAuth client calls against a FakeTransport that is loaded with answers in order and
 * keeps the requests in `sent`, so bodies and poll counts can be compared without a network. The
 * device login is covered from StartDeviceAuthorization, which reads the server's interval and
 * lifetime, to AwaitTokens, which gets its waiting function as an argument; the tests pass one
 * that records the seconds or does nothing, so no real time passes. Redirects are tried on the
 * token, revocation, device and metadata requests. The rest checks endpoint addresses, the removal
 * of user information and RFC 3339 times.
 */
#include "oauth/oauth.hpp"

#include <gtest/gtest.h>

#include "support/fake_transport.hpp"

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace oauth {
namespace {

using http::Response;
using http::SendFailure;
using http::SendResult;

using testing_support::FakeTransport;

const Endpoints kEndpoints{"https://auth.example/device", "https://auth.example/token", ""};

DeviceAuthorization Device(std::int64_t interval, std::int64_t expires_in) {
  DeviceAuthorization d;
  d.device_code = "dc";
  d.interval = interval;
  d.expires_in = expires_in;
  return d;
}

constexpr const char* kPending = R"({"error":"authorization_pending"})";
constexpr const char* kSlowDown = R"({"error":"slow_down"})";
// There is no refresh_token in this answer, which the Refresh test relies on, and the lower-case
// "bearer" has to be accepted as the token type.
constexpr const char* kTokens = R"({"access_token":"at","token_type":"bearer","expires_in":60})";

TEST(AwaitTokens, WaitsTheIntervalAndFiveSecondsMoreAfterEachSlowDown) {
  FakeTransport t;
  // Both bodies come with status 400, so a poll has to tell a wait from a final refusal by the
  // "error" text and not by the status.
  for (const char* body : {kPending, kSlowDown, kPending, kSlowDown}) t.Answer(400, body);
  t.Answer(200, kTokens);
  std::vector<std::int64_t> waits;
  auto tokens =
      AwaitTokens(t, kEndpoints, MakeClient("", ""), Device(2, 600), [&](std::int64_t s) { waits.push_back(s); });
  ASSERT_TRUE(tokens) << tokens.error().message;
  EXPECT_EQ(tokens->access_token, "at");
  EXPECT_EQ(tokens->expires_in, 60);
  // The first wait comes before the first poll. Pending keeps the interval at 2, the first
  // slow_down raises it to 7, the next pending keeps 7, and the second slow_down makes it 12.
  EXPECT_EQ(waits, (std::vector<std::int64_t>{2, 2, 7, 7, 12}));
  ASSERT_EQ(t.sent.size(), 5u);
  EXPECT_EQ(*t.sent[0].body,
            "grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Adevice_code&device_code=dc&client_id=tessaro-cli");
}

TEST(AwaitTokens, EndsOnEveryAnswerThatIsNotAWait) {
  struct Case {
    int status;
    std::string body;
    std::string message;
  } cases[] = {
      {400, R"({"error":"access_denied"})", "the login was denied"},
      {400, R"({"error":"expired_token"})",
       "the login code expired before it was approved: run 'tessaro auth login' again"},
      {400, R"({"error":"invalid_client","error_description":"bad\u001b[2J"})",
       "the login failed: invalid_client (bad\\x1b[2J)"},
      {502, "<html>", "the login failed: the server answered with status 502"},
      {200, R"({"access_token":"at","token_type":"mac"})",
       "the token endpoint issued a token that is not a bearer token"},
      {200, R"({"token_type":"Bearer"})", "the token endpoint's answer holds no access token"},
  };
  for (const Case& c : cases) {
    FakeTransport t;
    t.Answer(c.status, c.body);
    auto tokens = AwaitTokens(t, kEndpoints, MakeClient("", ""), Device(1, 600), [](std::int64_t) {});
    ASSERT_FALSE(tokens) << c.body;
    EXPECT_EQ(tokens.error().message, c.message);
  }
}

// No wait runs past the codes' lifetime, however long the server asks the
// client to wait; no poll is made once it is over.
TEST(AwaitTokens, StopsOnceTheCodesLifetimeIsWaitedOut) {
  struct Case {
    const char* name;
    std::int64_t interval, expires_in;
    std::vector<const char*> answers;
    // With interval 5 and lifetime 12 the client waits 5, polls, waits 5, polls, and has 2 seconds
    // left, so the last wait is cut to 2. A slow_down after the first 5 seconds makes the interval
    // 10, but only 12 - 5 = 7 remain.
    std::vector<std::int64_t> waits;
  } cases[] = {
      {"pending until the end", 5, 12, {kPending, kPending}, {5, 5, 2}},
      {"an interval past the lifetime", 315360000, 3, {}, {3}},
      {"a slow down past the lifetime", 5, 12, {kSlowDown}, {5, 7}},
      {"an interval of the whole lifetime", 4, 4, {}, {4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTransport t;
    for (const char* body : c.answers) t.Answer(400, body);
    std::vector<std::int64_t> waits;
    auto tokens = AwaitTokens(t, kEndpoints, MakeClient("", ""), Device(c.interval, c.expires_in),
                              [&](std::int64_t s) { waits.push_back(s); });
    ASSERT_FALSE(tokens);
    EXPECT_EQ(tokens.error().message, "the login code expired before it was approved: run 'tessaro auth login' again");
    EXPECT_EQ(waits, c.waits);
    // A poll after the last wait would show up here as one request too many; with interval and
    // lifetime both 4 no request is made at all.
    EXPECT_EQ(t.sent.size(), c.answers.size());
  }
}

// A redirect answer of an OAuth endpoint.
SendResult Moved(int status, std::string location) {
  Response r;
  r.status = status;
  r.headers.Set("Location", std::move(location));
  return SendResult{std::move(r), SendFailure::kNoAnswer, ""};
}

// The token, device and revocation requests carry secrets in their body:
// a redirect may not take them to another origin. Metadata may move, but
// not to plain http off this machine.
TEST(Redirects, SecretsStayWithTheirOrigin) {
  const Client client = MakeClient("cid", "client-secret");
  struct Case {
    const char* name;
    std::function<std::string(FakeTransport&)> run;  // the error message
    std::string location;
    std::string message;
  } cases[] = {
      {"refresh",
       [&](FakeTransport& t) {
         // Refresh hands its error text out through this argument, while the other calls carry it
         // in the returned value.
         RefreshFailure failure;
         EXPECT_FALSE(Refresh(t, kEndpoints.token, client, "rt", failure));
         return failure.reason;
       },
       "https://evil.example/token",
       "request failed: Post \"https://auth.example/token\": redirect to another origin refused: "
       "https://evil.example/token"},
      {"revocation",
       [&](FakeTransport& t) {
         // The host stays the same in this case and only the scheme drops to http, which is
         // refused with a text of its own.
         auto revoked = Revoke(t, "https://auth.example/revoke", client, "rt", "refresh_token");
         return revoked ? std::string() : revoked.error().message;
       },
       "http://auth.example/revoke",
       "request failed: Post \"https://auth.example/revoke\": redirect from https to http refused: "
       "http://auth.example/revoke"},
      {"device authorization",
       [&](FakeTransport& t) {
         auto device = StartDeviceAuthorization(t, kEndpoints, client);
         return device ? std::string() : device.error().message;
       },
       "https://other.example/device",
       "request failed: Post \"https://auth.example/device\": redirect to another origin refused: "
       "https://other.example/device"},
      {"metadata",
       [&](FakeTransport& t) {
         // Plain http is accepted for the starting address because it is loopback; the refusal is
         // about the target, which is plain http on another host.
         auto endpoints = Discover(t, "http://127.0.0.1:9");
         return endpoints ? std::string() : endpoints.error().message;
       },
       "http://evil.example/meta",
       "request failed: Get \"http://127.0.0.1:9/.well-known/oauth-authorization-server\": redirect to plain "
       "http refused: http://evil.example/meta"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTransport t;
    // Status 307 asks for the same method and body at the new location, so following it would send
    // the form fields along.
    t.answers.push_back(Moved(307, c.location));
    EXPECT_EQ(c.run(t), c.message);
    EXPECT_EQ(t.sent.size(), 1u);
  }
}

TEST(StartDeviceAuthorization, ReadsTheAnswerWithFallbacksForIntervalAndLifetime) {
  struct Case {
    std::string body;
    // A missing interval becomes 5 and a missing lifetime 1800. Numbers that are present but out
    // of range are corrected: interval 0 rises to 1, lifetime -1 gives 1800, and 1e300, which no
    // std::int64_t can hold, is cut to 315360000.
    std::int64_t interval, expires_in;
  } cases[] = {
      {R"({"device_code":"d","user_code":"U","verification_uri":"https://v","interval":3,"expires_in":90})", 3, 90},
      {R"({"device_code":"d","user_code":"U","verification_uri":"https://v"})", 5, 1800},
      {R"({"device_code":"d","user_code":"U","verification_uri":"https://v","interval":0,"expires_in":-1})", 1, 1800},
      {R"({"device_code":"d","user_code":"U","verification_uri":"https://v","interval":1e300})", 315360000, 1800},
  };
  for (const Case& c : cases) {
    FakeTransport t;
    t.Answer(200, c.body);
    auto device = StartDeviceAuthorization(t, kEndpoints, MakeClient("cid", "sec ret"));
    ASSERT_TRUE(device) << device.error().message;
    EXPECT_EQ(device->interval, c.interval) << c.body;
    EXPECT_EQ(device->expires_in, c.expires_in) << c.body;
    EXPECT_EQ(*t.sent[0].body, "client_id=cid&client_secret=sec%20ret");
    EXPECT_EQ(*t.sent[0].headers.Get("Content-Type"), "application/x-www-form-urlencoded");
  }
}

TEST(Refresh, KeepsTheOldRefreshTokenAndTellsRefusalFromFailure) {
  FakeTransport t;
  t.Answer(200, kTokens);
  t.Answer(400, R"({"error":"invalid_grant"})");
  t.Answer(503, "down");
  // The same object serves all three calls, so the last one has to clear the `refused` that the
  // second one set.
  RefreshFailure failure;
  auto tokens = Refresh(t, kEndpoints.token, MakeClient("", ""), "rt", failure);
  ASSERT_TRUE(tokens);
  EXPECT_EQ(tokens->refresh_token, "rt");
  EXPECT_EQ(*t.sent[0].body, "grant_type=refresh_token&refresh_token=rt&client_id=tessaro-cli");
  EXPECT_FALSE(Refresh(t, kEndpoints.token, MakeClient("", ""), "rt", failure));
  EXPECT_TRUE(failure.refused);
  EXPECT_FALSE(Refresh(t, kEndpoints.token, MakeClient("", ""), "rt", failure));
  // A 503 tells nothing about the refresh token itself, so it must not count as a refusal the way
  // invalid_grant does.
  EXPECT_FALSE(failure.refused);
}

TEST(IsAllowedEndpoint, HttpsOrLoopback) {
  FakeTransport t;
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://auth.example/x", true},
      {"http://127.0.0.1:8/x", true},
      {"http://127.8.9.10/x", true},
      {"http://localhost:1/x", true},
      {"http://[::1]:4/x", true},
      {"http://auth.example/x", false},
      {"http://127.0.0.1.evil.example/", false},
      {"http://128.0.0.1/", false},
      {"ftp://localhost/", false},
      {"http://localhost@evil.example/", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsAllowedEndpoint(t, c.url), c.allowed) << c.url;
}

TEST(Text, WithoutUserInfo) {
  // The cut is made at the last "@" before the path: a@b@h:1 leaves h:1, while an "@" in the path
  // or query stays.
  std::pair<const char*, const char*> cases[] = {
      {"https://u:p@h.example/a@b?c@d", "https://h.example/a@b?c@d"},
      {"https://h.example/x", "https://h.example/x"},
      {"http://a@b@h:1", "http://h:1"},
      {"--help", "--help"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(WithoutUserInfo(in), out);
}

TEST(Text, Rfc3339RoundTripsAndRefusesOtherForms) {
  EXPECT_EQ(ParseRfc3339("2030-01-01T10:00:00Z"), 1893492000);
  // 12:00 at +02:00 is 10:00 UTC, the same second as the line above; the fraction .25 is dropped.
  EXPECT_EQ(ParseRfc3339("2030-01-01T12:00:00.25+02:00"), 1893492000);
  EXPECT_EQ(ParseRfc3339("2030-01-01T05:00:00-05:00"), 1893492000);
  // The written text depends on the time zone of the machine, so only the instant read back is
  // compared.
  EXPECT_EQ(ParseRfc3339(Rfc3339Local(1893492000)), 1893492000);
  for (const char* bad : {"", "e", "2030-01-01 10:00:00Z", "2030-01-01T10:00:00", "2030-13-01T10:00:00Z",
                          "2030-01-01T10:00:00+2:00", "2030-01-01T10:00:00.Z", "2030-01-01T10:00:00Zjunk"}) {
    EXPECT_FALSE(ParseRfc3339(bad)) << bad;
  }
}

}  // namespace
}  // namespace oauth
