// The request routine every API call goes through: headers, credential,
// redirects and the error texts the user sees.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/environment.hpp"
#include "base/result.hpp"
#include "http/headers.hpp"
#include "http/transport.hpp"

namespace http {

// The value sent in the Tessaro-Version header.
inline constexpr std::string_view kAPIVersion = "2026-05-01";
// The User-Agent of every request.
inline constexpr std::string_view kUserAgent = "tessaro/0.1.0";
// Requests sent in a row at most, the first one included.
inline constexpr int kMaxRequests = 10;

// The credential of a request. The API key wins; the access token is sent
// as a bearer token only when there is no key.
struct Credential {
  std::string api_key;
  std::string access_token;
};

// Where a call's redirects may lead. From https to plain http is refused
// always.
enum class Redirects {
  kFollow,      // any origin
  kSecure,      // https, or plain http to this machine's loopback interface
  kSameOrigin,  // the first request's origin only: its body holds secrets
};

// Everything one API call needs.
struct Call {
  std::string method;                 // empty means GET
  std::string url;                    // base URL followed directly by the path
  std::string body;                   // empty: no body
  std::vector<Header> header_params;  // set after the fixed headers, before the credential
  std::string base_url;               // the credential goes only to this URL's origin
  Credential credential;
  BodySink* body_sink = nullptr;  // takes the final answer's body when it takes its status
  Limits limits = {};
  Trace* trace = nullptr;            // traces every exchange and redirect, when set
  ProgressHook* progress = nullptr;  // told how each exchange moves along, when set
  Redirects redirects = Redirects::kFollow;
};

// Sends the call through `transport`, following redirects, and returns the
// final answer (any status). Errors: "failed to create request: ...",
// "request failed: <Method> "<url>": <reason>", "failed to read response: ...".
// A redirect from https to http is refused, and so is one that
// `call.redirects` does not allow ("redirect to another origin refused: <url>",
// "redirect to plain http refused: <url>"). Text from the answer (Location
// values, URLs) is quoted with control characters shown and passwords
// masked. The credential headers (X-Api-Key, Authorization) are sent only when the
// request's URL has the base URL's origin, on every hop of a redirect chain,
// and never over plain http to a host other than loopback: such a call
// fails before sending with "request failed: ...: refusing to send
// credentials over plain http ...".
// With `limits.timeout_seconds` set, a call that has not ended in that
// time fails with "request failed: ...: request timed out after N s".
base::Result<Response> Do(Transport& transport, const Call& call);

// A call's next request as Do sends it, with what finishing the call needs.
struct Prepared {
  WireRequest request;  // the next exchange, the credential set only for the API's origin
  Headers headers;      // all headers, the credential included
  std::optional<Origin> api_origin;
  Origin origin;   // request.url's
  std::string op;  // the method as messages name it
  Trace* trace = nullptr;
  Redirects redirects = Redirects::kFollow;
  int sent = 0;                                    // requests readied so far
  std::chrono::steady_clock::time_point deadline;  // with limits.timeout_seconds set
};

// Do in two steps, so that the first exchange can run in a Pipeline:
// Prepare checks the call and readies its first request (the errors Do
// gives before sending; the trace notes it and its timeout_ms is what is
// left of the call's time); Complete turns that request's outcome into
// Do's result, following redirects through transport.Send.
base::Result<Prepared> Prepare(Transport& transport, const Call& call);
base::Result<Response> Complete(Transport& transport, Prepared& prepared, SendResult first);

// The first request Do would send for `call`, after the same checks, with
// the headers it would carry (the credential only to the API's origin);
// nothing is sent. The transport only parses the URLs.
base::Result<WireRequest> FirstRequest(Transport& transport, const Call& call);

// `url` with the password of its user information replaced by "xxxxx"
// (base::RedactURL) and the values of query parameters named like secrets
// masked (MaskQuerySecrets): the form every message, trace and dry run
// shows a URL in.
std::string RedactPassword(std::string_view url);

// The limits with `env`'s TESSARO_MAX_ANSWER_MB,
// TESSARO_STALL_TIMEOUT and TESSARO_TIMEOUT (whole numbers, 1 or more) in
// place of the defaults where they are set. Fails naming the variable when a value is invalid.
base::Result<Limits> LimitsFromEnvironment(const base::Environment& env);

// Percent-encodes every byte other than A-Z a-z 0-9 - . _ ~ as %XX with
// upper-case hex digits, for query names and values.
std::string QueryEscape(std::string_view text);

// The method in upper case as the raw command sends it: ASCII letters, plus
// the two non-ASCII letters whose upper case is ASCII (dotless i, long s).
std::string UpperMethod(std::string_view method);

}  // namespace http
