#include "http/request.hpp"

#include "base/text.hpp"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>

namespace http {

namespace {

// The method as error messages name it: first letter upper, rest lower
// ("DELETE" -> "Delete").
std::string MethodOp(std::string_view method) {
  std::string op(method);
  for (std::size_t i = 0; i < op.size(); ++i) {
    char c = op[i];
    if (i == 0 && c >= 'a' && c <= 'z') op[i] = static_cast<char>(c - 32);
    if (i > 0 && c >= 'A' && c <= 'Z') op[i] = static_cast<char>(c + 32);
  }
  return op;
}

// A URL as messages quote it: password masked, control characters shown
// (it may come from a Location header).
std::string QuoteURL(const std::string& url) { return base::ShowControls(RedactPassword(url)); }

// The reason may quote the answer too, so it is cleaned as well.
base::Unexpected RequestFailed(std::string_view op, const std::string& url, std::string_view reason) {
  return base::Fail("request failed: " + std::string(op) + " \"" + QuoteURL(url) + "\": " + base::ShowControls(reason));
}

// The value of the environment variable `name` as a whole number from 1 to
// `max`; `fallback` when it is unset or empty.
template <typename T>
base::Result<T> PositiveFromEnvironment(const base::Environment& env, const char* name, T fallback, T max,
                                        std::string_view unit) {
  const std::string value = env.Get(name);
  if (value.empty()) return fallback;
  std::uint64_t n = 0;
  bool ok = value.size() <= 12;
  for (char c : value) {
    if (c < '0' || c > '9') ok = false;
    if (ok) n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (!ok || n == 0 || n > static_cast<std::uint64_t>(max)) {
    return base::Fail("invalid " + std::string(name) + " \"" + base::ShowControls(value) +
                      "\": want a whole number of " + std::string(unit) + " from 1 to " + std::to_string(max));
  }
  return static_cast<T>(n);
}

// The headers that carry a credential; they are sent only to the API.
bool IsCredentialHeader(std::string_view name) {
  return EqualFold(name, "X-Api-Key") || EqualFold(name, "Authorization");
}

// The headers a call sends to the API's origin, checked for what the wire
// cannot carry.
base::Result<Headers> CallHeaders(const Call& call, std::string_view op) {
  Headers headers;
  headers.Set("Content-Type", "application/json");
  headers.Set("Accept", "application/json");
  headers.Set("Tessaro-Version", std::string(kAPIVersion));
  for (const Header& h : call.header_params) headers.Set(h.name, h.value);
  if (!call.credential.api_key.empty()) {
    headers.Set("X-Api-Key", call.credential.api_key);
  } else if (!call.credential.access_token.empty()) {
    headers.Set("Authorization", "Bearer " + call.credential.access_token);
  }
  for (const Header& h : headers.entries()) {
    if (!IsToken(h.name)) return RequestFailed(op, call.url, "invalid header field name \"" + h.name + "\"");
    // The value is not repeated: it may be the credential.
    if (!IsValidHeaderValue(h.value)) {
      return RequestFailed(op, call.url, "invalid header field value for \"" + h.name + "\"");
    }
  }
  return headers;
}

// The first request of a call, checked, with what the redirects need; its
// headers are set when it is readied.
base::Result<Prepared> Build(Transport& transport, const Call& call) {
  Prepared out;
  std::string method = call.method.empty() ? "GET" : call.method;
  if (!IsToken(method)) return base::Fail("failed to create request: invalid method \"" + method + "\"");
  auto first_origin = transport.ParseOrigin(call.url);
  if (!first_origin) {
    return base::Fail("failed to create request: parse \"" + QuoteURL(call.url) +
                      "\": " + first_origin.error().message);
  }
  out.op = MethodOp(method);
  // An unparsable base URL has no origin, so no URL matches it and the
  // credential stays home.
  if (auto parsed = transport.ParseOrigin(call.base_url)) out.api_origin = *parsed;
  auto headers = CallHeaders(call, out.op);
  if (!headers) return base::Fail(headers.error());
  out.headers = std::move(*headers);
  out.request = WireRequest{method, call.url, {}, std::nullopt};
  if (!call.body.empty()) out.request.body = call.body;
  out.request.body_sink = call.body_sink;
  out.request.limits = call.limits;
  out.request.trace = call.trace;
  out.request.progress = call.progress;
  out.origin = std::move(*first_origin);
  out.trace = call.trace;
  out.redirects = call.redirects;
  // One limit for the whole call: each exchange gets what is left of it.
  out.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(call.limits.timeout_seconds);
  return out;
}

// Whether the request to `origin` carries the credential.
bool SendsCredential(const Prepared& prepared, const Origin& origin) {
  return prepared.api_origin && origin == *prepared.api_origin;
}

Headers HeadersFor(const Prepared& prepared, const Origin& origin) {
  Headers headers = prepared.headers;
  if (!SendsCredential(prepared, origin)) {
    for (const Header& h : prepared.headers.entries()) {
      if (IsCredentialHeader(h.name)) headers.Del(h.name);
    }
  }
  return headers;
}

bool HasCredential(const Headers& headers) {
  for (const Header& h : headers.entries()) {
    if (IsCredentialHeader(h.name)) return true;
  }
  return false;
}

base::Unexpected TimedOut(const Prepared& prepared) {
  return RequestFailed(prepared.op, prepared.request.url,
                       "request timed out after " + std::to_string(prepared.request.limits.timeout_seconds) + " s");
}

// Readies the request to prepared.origin for sending: checks its scheme,
// sets the headers that origin may see, notes it in the trace and gives it
// what is left of the call's time.
base::Status Ready(Prepared& prepared) {
  WireRequest& request = prepared.request;
  const Origin& origin = prepared.origin;
  if (origin.scheme != "http" && origin.scheme != "https") {
    return RequestFailed(prepared.op, request.url, "unsupported protocol scheme \"" + origin.scheme + "\"");
  }
  request.headers = HeadersFor(prepared, origin);
  ++prepared.sent;
  if (prepared.trace != nullptr) {
    std::string note =
        "request " + std::to_string(prepared.sent) + ": " + request.method + " " + RedactPassword(request.url);
    if (HasCredential(prepared.headers)) {
      note +=
          SendsCredential(prepared, origin) ? " (credentials sent)" : " (credentials dropped: not the API's origin)";
    }
    prepared.trace->Note(note);
  }
  if (request.limits.timeout_seconds > 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(prepared.deadline - std::chrono::steady_clock::now())
            .count();
    if (left <= 0) return TimedOut(prepared);
    request.timeout_ms = static_cast<std::int64_t>(left);
  }
  return base::Ok();
}

}  // namespace

std::string RedactPassword(std::string_view url) { return MaskQuerySecrets(base::RedactURL(url)); }

base::Result<WireRequest> FirstRequest(Transport& transport, const Call& call) {
  auto prepared = Build(transport, call);
  if (!prepared) return base::Fail(prepared.error());
  prepared->request.headers = HeadersFor(*prepared, prepared->origin);
  return std::move(prepared->request);
}

base::Result<Limits> LimitsFromEnvironment(const base::Environment& env) {
  Limits limits;
  // Up to a tebibyte of answer and a year of silence: beyond any real use,
  // and far from overflowing the byte and time arithmetic.
  auto mib = PositiveFromEnvironment<std::size_t>(env, "TESSARO_MAX_ANSWER_MB", limits.max_answer_mib, 1 << 20, "MiB");
  if (!mib) return base::Fail(mib.error());
  auto seconds =
      PositiveFromEnvironment<long>(env, "TESSARO_STALL_TIMEOUT", limits.stall_seconds, 366L * 24 * 3600, "seconds");
  if (!seconds) return base::Fail(seconds.error());
  auto overall =
      PositiveFromEnvironment<long>(env, "TESSARO_TIMEOUT", limits.timeout_seconds, 366L * 24 * 3600, "seconds");
  if (!overall) return base::Fail(overall.error());
  limits.timeout_seconds = *overall;
  limits.max_answer_mib = *mib;
  limits.stall_seconds = *seconds;
  return limits;
}

std::string QueryEscape(std::string_view text) { return base::PercentEncode(text); }

std::string UpperMethod(std::string_view method) {
  std::string out;
  out.reserve(method.size());
  for (std::size_t i = 0; i < method.size(); ++i) {
    char c = method[i];
    // U+0131 (dotless i) and U+017F (long s) are the letters outside ASCII
    // whose upper case is an ASCII letter.
    if (i + 1 < method.size() && c == '\xC4' && method[i + 1] == '\xB1') {
      out.push_back('I');
      ++i;
    } else if (i + 1 < method.size() && c == '\xC5' && method[i + 1] == '\xBF') {
      out.push_back('S');
      ++i;
    } else {
      out.push_back((c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c);
    }
  }
  return out;
}

base::Result<Prepared> Prepare(Transport& transport, const Call& call) {
  auto prepared = Build(transport, call);
  if (!prepared) return base::Fail(prepared.error());
  // The credential goes only to the API's origin; over plain http it would
  // cross the network readable by anyone on the way.
  const std::optional<Origin>& api = prepared->api_origin;
  if (HasCredential(prepared->headers) && api && api->scheme == "http" && !base::IsLoopbackHost(api->host)) {
    return RequestFailed(prepared->op, call.url,
                         "refusing to send credentials over plain http to a host other than localhost; use an https "
                         "base URL (tessaro config set base-url https://...)");
  }
  TESSARO_TRY(Ready(*prepared));
  return prepared;
}

base::Result<Response> Complete(Transport& transport, Prepared& prepared, SendResult first) {
  WireRequest& request = prepared.request;
  Origin& origin = prepared.origin;
  const std::string& op = prepared.op;
  SendResult result = std::move(first);
  for (;;) {
    if (!result.response) {
      if (result.timed_out) return TimedOut(prepared);
      if (result.failure == SendFailure::kReadFailed) {
        return base::Fail("failed to read response: " + base::ShowControls(result.reason));
      }
      return RequestFailed(op, request.url, result.reason);
    }
    Response& response = *result.response;
    const std::string* location = response.headers.Get("Location");
    if (!IsRedirect(response.status) || location == nullptr || location->empty()) return std::move(response);
    if (prepared.sent >= kMaxRequests) {
      return RequestFailed(op, *location, "stopped after " + std::to_string(kMaxRequests) + " redirects");
    }
    auto next = transport.Resolve(request.url, *location);
    if (!next) {
      return RequestFailed(op, request.url,
                           "failed to parse Location header \"" + QuoteURL(*location) + "\": " + next.error().message);
    }
    auto next_origin = transport.ParseOrigin(*next);
    if (!next_origin) {
      return RequestFailed(
          op, request.url,
          "failed to parse Location header \"" + QuoteURL(*location) + "\": " + next_origin.error().message);
    }
    // What comes back over plain HTTP could be anybody's answer.
    if (origin.scheme == "https" && next_origin->scheme == "http") {
      return RequestFailed(op, request.url, "redirect from https to http refused: " + QuoteURL(*next));
    }
    if (prepared.redirects == Redirects::kSameOrigin && *next_origin != origin) {
      return RequestFailed(op, request.url, "redirect to another origin refused: " + QuoteURL(*next));
    }
    if (prepared.redirects == Redirects::kSecure && next_origin->scheme == "http" &&
        !base::IsLoopbackHost(next_origin->host)) {
      return RequestFailed(op, request.url, "redirect to plain http refused: " + QuoteURL(*next));
    }
    if (response.status == 301 || response.status == 302 || response.status == 303) {
      if (request.method != "GET" && request.method != "HEAD") request.method = "GET";
      request.body.reset();
    }
    if (prepared.trace != nullptr)
      prepared.trace->Note("redirect " + std::to_string(response.status) + " to " + RedactPassword(*next));
    request.url = std::move(*next);
    origin = std::move(*next_origin);
    TESSARO_TRY(Ready(prepared));
    result = transport.Send(request);
  }
}

base::Result<Response> Do(Transport& transport, const Call& call) {
  auto prepared = Prepare(transport, call);
  if (!prepared) return base::Fail(prepared.error());
  SendResult first = transport.Send(prepared->request);
  return Complete(transport, *prepared, std::move(first));
}

}  // namespace http
