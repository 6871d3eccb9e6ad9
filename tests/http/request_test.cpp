#include <chrono>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_transport.hpp"

#include "http/deadline.hpp"
#include "http/headers.hpp"
#include "http/request.hpp"
#include "http/trace.hpp"

namespace http {
namespace {

using testing_support::FakeTransport;

std::vector<std::string> Lines(const Headers& headers) {
  std::vector<std::string> out;
  for (const Header& h : headers.entries()) out.push_back(h.name + ": " + h.value);
  return out;
}

Call ApiCall(std::string path) {
  Call call;
  call.url = "https://api.example" + path;
  call.base_url = "https://api.example";
  call.credential.api_key = "tsr_test_secret";
  return call;
}

TEST(RequestTest, FixedHeadersHeaderParamsAndCredentialInOrder) {
  struct Case {
    const char* name;
    std::vector<Header> params;
    Credential credential;
    std::vector<std::string> want;
  };
  const std::vector<std::string> fixed = {"Content-Type: application/json", "Accept: application/json",
                                          "Tessaro-Version: 2026-05-01"};
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> all = fixed;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  const Case cases[] = {
      {"nothing", {}, {}, fixed},
      {"key wins over token", {}, {"k1", "t1"}, with({"X-Api-Key: k1"})},
      {"token as bearer", {}, {"", "t1"}, with({"Authorization: Bearer t1"})},
      {"params canonicalised, between fixed and credential",
       {{"idempotency-key", "abc"}, {"x-trace", "1"}},
       {"k1", ""},
       with({"Idempotency-Key: abc", "X-Trace: 1", "X-Api-Key: k1"})},
      {"param replaces a fixed header in place",
       {{"accept", "text/csv"}},
       {},
       {"Content-Type: application/json", "Accept: text/csv", "Tessaro-Version: 2026-05-01"}},
      {"credential replaces a param of its name", {{"x-api-key", "mine"}}, {"k1", ""}, with({"X-Api-Key: k1"})},
      {"param kept when no key resolves", {{"x-api-key", "mine"}}, {}, with({"X-Api-Key: mine"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTransport t;
    t.Answer(200);
    Call call = ApiCall("/v2/customers");
    call.header_params = c.params;
    call.credential = c.credential;
    ASSERT_TRUE(Do(t, call));
    ASSERT_EQ(t.sent.size(), 1u);
    EXPECT_EQ(Lines(t.sent[0].headers), c.want);
    EXPECT_EQ(t.sent[0].method, "GET");
    EXPECT_FALSE(t.sent[0].body.has_value());
  }
}

TEST(RequestTest, CredentialOnlyToTheBaseOrigin) {
  struct Case {
    const char* url;
    bool credential_sent;
  };
  const Case cases[] = {
      {"https://api.example/v2/x", true},
      {"https://api.example:443/v2/x", true},
      {"https://api.example@evil.example/x", false},  // path "@evil.example/x"
      {"https://api.example.evil.example/x", false},  // path ".evil.example/x"
      {"https://api.examplev2/customers", false},     // path "v2/customers"
      {"http://api.example/v2/x", false},
      {"https://api.example:8443/v2/x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    for (Credential cred : {Credential{"sk_key", ""}, Credential{"", "tok"}}) {
      FakeTransport t;
      t.Answer(200);
      Call call = ApiCall("");
      call.url = c.url;
      call.credential = cred;
      call.header_params = {{"Authorization", "Basic user-given"}};
      ASSERT_TRUE(Do(t, call));
      const Headers& sent = t.sent.at(0).headers;
      EXPECT_EQ(sent.Get("X-Api-Key") != nullptr || sent.Get("Authorization") != nullptr, c.credential_sent);
      EXPECT_EQ(sent.Get("Tessaro-Version") != nullptr, true);
    }
  }
}

TEST(RequestTest, RedirectsFollowMethodAndBodyRules) {
  struct Case {
    int status;
    const char* method;
    const char* next_method;
    bool body_kept;
  };
  const Case cases[] = {
      {301, "POST", "GET", false},   {302, "PUT", "GET", false},   {303, "DELETE", "GET", false},
      {303, "HEAD", "HEAD", false},  {302, "GET", "GET", false},   {307, "POST", "POST", true},
      {308, "PATCH", "PATCH", true}, {307, "HEAD", "HEAD", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.method);
    FakeTransport t;
    t.Answer(c.status, {{"Location", "/v2/next?a=1"}});
    t.Answer(201, {}, "done");
    Call call = ApiCall("/v2/first");
    call.method = c.method;
    if (std::string(c.method) != "HEAD") call.body = "{\"x\":1}";
    auto r = Do(t, call);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->status, 201);
    EXPECT_EQ(r->body, "done");
    ASSERT_EQ(t.sent.size(), 2u);
    EXPECT_EQ(t.sent[1].url, "https://api.example/v2/next?a=1");
    EXPECT_EQ(t.sent[1].method, c.next_method);
    EXPECT_EQ(t.sent[1].body.has_value(), c.body_kept);
    if (c.body_kept) {
      EXPECT_EQ(*t.sent[1].body, "{\"x\":1}");
    }
    EXPECT_NE(t.sent[1].headers.Get("X-Api-Key"), nullptr);
  }
}

TEST(RequestTest, RedirectWithoutLocationIsTheAnswer) {
  for (std::vector<Header> headers : {std::vector<Header>{}, std::vector<Header>{{"Location", ""}}}) {
    FakeTransport t;
    t.Answer(302, headers, "moved");
    auto r = Do(t, ApiCall("/x"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 302);
    EXPECT_EQ(r->body, "moved");
    EXPECT_EQ(t.sent.size(), 1u);
  }
}

TEST(RequestTest, TenRequestsAtMost) {
  FakeTransport t;
  for (int i = 0; i < 9; ++i) t.Answer(302, {{"Location", "/hop" + std::to_string(i)}});
  t.Answer(200, {}, "ninth redirect followed");
  ASSERT_TRUE(Do(t, ApiCall("/start")));
  EXPECT_EQ(t.sent.size(), 10u);

  FakeTransport loop;
  for (int i = 0; i < 10; ++i) loop.Answer(307, {{"Location", "/again"}});
  Call call = ApiCall("/start");
  call.method = "DELETE";
  auto r = Do(loop, call);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "request failed: Delete \"/again\": stopped after 10 redirects");
  EXPECT_EQ(loop.sent.size(), 10u);
}

TEST(RequestTest, RedirectLeavingTheOriginDropsTheCredential) {
  FakeTransport t;
  t.Answer(302, {{"Location", "https://evil.example/steal"}});
  t.Answer(307, {{"Location", "https://api.example/back"}});
  t.Answer(200);
  Call call = ApiCall("/x");
  call.header_params = {{"x-api-key", "user-given"}};
  ASSERT_TRUE(Do(t, call));
  ASSERT_EQ(t.sent.size(), 3u);
  EXPECT_EQ(*t.sent[0].headers.Get("X-Api-Key"), "tsr_test_secret");
  EXPECT_EQ(t.sent[1].headers.Get("X-Api-Key"), nullptr);
  EXPECT_EQ(*t.sent[1].headers.Get("Tessaro-Version"), "2026-05-01");
  EXPECT_EQ(*t.sent[2].headers.Get("X-Api-Key"), "tsr_test_secret");
}

SendResult Redirect(int status, std::string location) {
  Response r;
  r.status = status;
  r.headers.Set("Location", std::move(location));
  return SendResult{std::move(r), SendFailure::kNoAnswer, ""};
}

TEST(RequestTest, Failures) {
  struct Case {
    const char* name;
    std::string method;
    std::string url;
    std::vector<Header> params;
    std::vector<SendResult> answers;
    std::string want;
  };
  const Case cases[] = {
      {"invalid method", "GE T", "https://api.example/x", {}, {}, "failed to create request: invalid method \"GE T\""},
      {"unparsable URL", "GET", "api.example/x", {}, {}, "failed to create request: parse \"api.example/x\": bad URL"},
      {"unsupported scheme",
       "POST",
       "ftp://api.example/x",
       {},
       {},
       "request failed: Post \"ftp://api.example/x\": unsupported protocol scheme \"ftp\""},
      {"no answer",
       "",
       "https://api.example/x",
       {},
       {{std::nullopt, SendFailure::kNoAnswer, "connection refused"}},
       "request failed: Get \"https://api.example/x\": connection refused"},
      {"password redacted",
       "GET",
       "https://u:pw@api.example/x",
       {},
       {{std::nullopt, SendFailure::kNoAnswer, "connection refused"}},
       "request failed: Get \"https://u:xxxxx@api.example/x\": connection refused"},
      {"body cut",
       "GET",
       "https://api.example/x",
       {},
       {{std::nullopt, SendFailure::kReadFailed, "unexpected EOF"}},
       "failed to read response: unexpected EOF"},
      {"header value with line break",
       "GET",
       "https://api.example/x",
       {{"X-Note", "a\r\nX-Injected: 1"}},
       {},
       "request failed: Get \"https://api.example/x\": invalid header field value for \"X-Note\""},
      {"header name not a token",
       "GET",
       "https://api.example/x",
       {{"bad name", "v"}},
       {},
       "request failed: Get \"https://api.example/x\": invalid header field name \"bad name\""},
      {"https to http",
       "GET",
       "https://api.example/x",
       {},
       {Redirect(302, "http://u:pw@api.example/y")},
       "request failed: Get \"https://api.example/x\": redirect from https to http refused: "
       "http://u:xxxxx@api.example/y"},
      {"Location with controls",
       "GET",
       "https://api.example/x",
       {},
       {Redirect(307, "\x1b]0;title\x07/y")},
       "request failed: Get \"https://api.example/x\": failed to parse Location header \"\\x1b]0;title\\x07/y\": "
       "relative paths unsupported by the fake"},
      {"Location with password",
       "GET",
       "https://api.example/x",
       {},
       {Redirect(301, "://u:pw@h/\r")},
       "request failed: Get \"https://api.example/x\": failed to parse Location header \"://u:xxxxx@h/\\r\": bad URL"},
      {"reason with controls",
       "GET",
       "https://api.example/x",
       {},
       {{std::nullopt, SendFailure::kReadFailed, "gzip: \x1b[2J\xc2\x9b"}},
       "failed to read response: gzip: \\x1b[2J\\u009b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTransport t;
    for (const SendResult& a : c.answers) t.answers.push_back(a);
    Call call = ApiCall("");
    call.method = c.method;
    call.url = c.url;
    call.header_params = c.params;
    auto r = Do(t, call);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, c.want);
    EXPECT_EQ(t.sent.size(), c.answers.size());
  }
}

// A credential would cross the network readable by anyone on the way:
// the call fails before anything is sent. Without one, or to this machine,
// plain http goes out as before.
TEST(RequestTest, NoCredentialOverPlainHttpOffLoopback) {
  struct Case {
    const char* base_url;
    Credential credential;
    bool refused;
  };
  const Case cases[] = {
      {"http://api.example", {"sk_key", ""}, true},         {"http://api.example", {"", "tok"}, true},
      {"http://api.example:8080/v1", {"sk_key", ""}, true}, {"http://api.example", {}, false},
      {"http://127.0.0.1:8080", {"sk_key", ""}, false},     {"http://localhost/v1", {"", "tok"}, false},
      {"https://api.example", {"sk_key", ""}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base_url);
    FakeTransport t;
    if (!c.refused) t.Answer(200);
    Call call;
    call.base_url = c.base_url;
    call.url = std::string(c.base_url) + "/customers";
    call.credential = c.credential;
    auto r = Do(t, call);
    EXPECT_EQ(t.sent.size(), c.refused ? 0u : 1u);
    if (!c.refused) {
      EXPECT_TRUE(r);
      continue;
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "request failed: Get \"" + call.url +
                                     "\": refusing to send credentials over plain http to a host other than "
                                     "localhost; use an https base URL (tessaro config set base-url https://...)");
  }
}

// Requests whose body holds secrets are sent again only to their own
// origin; others may move, but not to plain http off this machine.
TEST(RequestTest, RedirectPolicies) {
  struct Case {
    const char* name;
    Redirects redirects;
    std::string url;
    std::string location;
    std::string refusal;  // empty: followed
  };
  const Case cases[] = {
      {"same origin, new path", Redirects::kSameOrigin, "https://auth.example/token", "/token2", ""},
      {"same origin, other host", Redirects::kSameOrigin, "https://auth.example/token", "https://evil.example/t",
       "redirect to another origin refused: https://evil.example/t"},
      {"same origin, other port", Redirects::kSameOrigin, "https://auth.example/token",
       "https://auth.example:8443/token", "redirect to another origin refused: https://auth.example:8443/token"},
      {"same origin, loopback to plain http elsewhere", Redirects::kSameOrigin, "http://127.0.0.1:9/token",
       "http://evil.example/t", "redirect to another origin refused: http://evil.example/t"},
      {"secure, other https origin", Redirects::kSecure, "http://127.0.0.1:9/meta", "https://auth.example/meta", ""},
      {"secure, other loopback", Redirects::kSecure, "http://127.0.0.1:9/meta", "http://localhost:7/meta", ""},
      {"secure, plain http elsewhere", Redirects::kSecure, "http://127.0.0.1:9/meta", "http://evil.example/meta",
       "redirect to plain http refused: http://evil.example/meta"},
      {"follow, plain http elsewhere", Redirects::kFollow, "http://127.0.0.1:9/x", "http://evil.example/x", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTransport t;
    t.Answer(307, {{"Location", c.location}});
    if (c.refusal.empty()) t.Answer(200);
    Call call;
    call.method = "POST";
    call.url = c.url;
    call.body = "client_secret=s3cret";
    call.redirects = c.redirects;
    auto r = Do(t, call);
    if (c.refusal.empty()) {
      ASSERT_TRUE(r) << r.error().message;
      ASSERT_EQ(t.sent.size(), 2u);
      EXPECT_EQ(t.sent[1].body, "client_secret=s3cret");
      continue;
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "request failed: Post \"" + c.url + "\": " + c.refusal);
    EXPECT_EQ(t.sent.size(), 1u);
  }
}

// One deadline for every exchange: each gets what is left, none starts
// after it, and a cut exchange says which limit ended it.
TEST(DeadlineTransport, SharesOneLimitAmongExchanges) {
  using Clock = DeadlineTransport::Clock;
  Clock::time_point now{};
  FakeTransport inner;
  DeadlineTransport t(inner, std::chrono::seconds(10), [&now] { return now; });
  Call call;
  call.method = "POST";
  call.url = "https://auth.example/revoke";

  now += std::chrono::seconds(4);
  inner.Answer(200);
  ASSERT_TRUE(Do(t, call));
  EXPECT_EQ(inner.sent.back().timeout_ms, 6000);

  // A shorter limit of the call's own stays, with its message.
  call.limits.timeout_seconds = 2;
  inner.Answer(200);
  ASSERT_TRUE(Do(t, call));
  EXPECT_GT(inner.sent.back().timeout_ms, 0);
  EXPECT_LE(inner.sent.back().timeout_ms, 2000);
  call.limits.timeout_seconds = 0;

  inner.answers.push_back(SendResult{std::nullopt, SendFailure::kNoAnswer, "timed out", true});
  auto cut = Do(t, call);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().message, "request failed: Post \"https://auth.example/revoke\": no answer within 10 s");

  now += std::chrono::seconds(6);
  const std::size_t sent = inner.sent.size();
  auto late = Do(t, call);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().message, "request failed: Post \"https://auth.example/revoke\": no answer within 10 s");
  EXPECT_EQ(inner.sent.size(), sent);
}

TEST(RequestTest, QueryEscapeKeepsOnlyUnreservedBytes) {
  EXPECT_EQ(QueryEscape("AZaz09-._~"), "AZaz09-._~");
  EXPECT_EQ(QueryEscape("Smith & Sons"), "Smith%20%26%20Sons");
  EXPECT_EQ(QueryEscape("1e+06"), "1e%2B06");
  EXPECT_EQ(QueryEscape("a=b#c?d/e%"), "a%3Db%23c%3Fd%2Fe%25");
  EXPECT_EQ(QueryEscape("\xC3\xA9\n"), "%C3%A9%0A");
  EXPECT_EQ(QueryEscape(""), "");
}

TEST(RequestTest, QueryValuesNamedLikeSecretsAreMasked) {
  for (std::string_view name :
       {"key", "ke%79", "api-key", "API_KEY", "apiKey", "x-api-key", "access_token", "refreshToken", "client%5Fsecret",
        "Password", "passwd", "X-Amz-Signature", "X-Amz-Credential", "private_key"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(IsSecretQueryName(name));
  }
  for (std::string_view name : {"status", "limit", "lookup_key", "benefit_key", "keyword", "monkey", "tokens_used",
                                "tok", "", "%zz", "key_id"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(IsSecretQueryName(name));
  }
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"https://api.example/v1/x", "https://api.example/v1/x"},
      {"https://api.example/x?status=paid&api-key=tsr_live_0123456789abcdef&limit=5",
       "https://api.example/x?status=paid&api-key=****cdef&limit=5"},
      {"/x?token=short&api_key=&a=1#frag?key=kept", "/x?token=****&api_key=&a=1#frag?key=kept"},
      {"GET /x?access_token=abcdefghijklmnopqrst HTTP/1.1", "GET /x?access_token=****qrst HTTP/1.1"},
      {"/x?key&secret=s&&=v&", "/x?key&secret=****&&=v&"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(MaskQuerySecrets(c.in), c.want);
  }
  // Every URL a message, trace or dry run shows goes through both masks.
  EXPECT_EQ(RedactPassword("https://u:pw@h/x?secret=0123456789abcdefXYZW"), "https://u:xxxxx@h/x?secret=****XYZW");
}

TEST(RequestTest, NamesAndMethods) {
  EXPECT_EQ(CanonicalHeaderKey("x-api-key"), "X-Api-Key");
  EXPECT_EQ(CanonicalHeaderKey("TESSARO-VERSION"), "Tessaro-Version");
  EXPECT_EQ(CanonicalHeaderKey("bad name"), "bad name");
  EXPECT_EQ(UpperMethod("get"), "GET");
  EXPECT_EQ(UpperMethod("dElete"), "DELETE");
  EXPECT_EQ(UpperMethod("g\xC4\xB1t"), "GIT");    // dotless i
  EXPECT_EQ(UpperMethod("po\xC5\xBFt"), "POST");  // long s
  EXPECT_EQ(UpperMethod("g\xC3\xA9t"), "G\xC3\xA9T");
  EXPECT_TRUE(IsToken("PROPFIND"));
  EXPECT_FALSE(IsToken(""));
  EXPECT_FALSE(IsToken("GET\r\n"));
}

}  // namespace
}  // namespace http
