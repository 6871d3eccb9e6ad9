#include "http/request.hpp"

#include "base/text.hpp"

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

// The URL with any password in its user information replaced, so that
// error messages never repeat a secret from the URL.
std::string RedactPassword(const std::string& url) {
  std::size_t start = url.find("://");
  if (start == std::string::npos) return url;
  start += 3;
  std::size_t end = url.find_first_of("/?#", start);
  if (end == std::string::npos) end = url.size();
  std::size_t at = url.rfind('@', end - 1);
  if (at == std::string::npos || at < start) return url;
  std::size_t colon = url.find(':', start);
  if (colon == std::string::npos || colon > at) return url;
  return url.substr(0, colon + 1) + "xxxxx" + url.substr(at);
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
base::Result<T> PositiveFromEnvironment(const char* name, T fallback, T max, std::string_view unit) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  const std::string value(text);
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

}  // namespace

base::Result<Limits> LimitsFromEnvironment() {
  Limits limits;
  // Up to a tebibyte of answer and a year of silence: beyond any real use,
  // and far from overflowing the byte and time arithmetic.
  auto mib = PositiveFromEnvironment<std::size_t>("TESSARO_MAX_ANSWER_MB", limits.max_answer_mib, 1 << 20, "MiB");
  if (!mib) return base::Fail(mib.error());
  auto seconds =
      PositiveFromEnvironment<long>("TESSARO_STALL_TIMEOUT", limits.stall_seconds, 366L * 24 * 3600, "seconds");
  if (!seconds) return base::Fail(seconds.error());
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

namespace {

// Drops the credential headers when `origin` is not the API's.
Headers HeadersFor(const Headers& headers, const Origin& origin, const std::optional<Origin>& api_origin) {
  Headers out = headers;
  if (!api_origin || origin != *api_origin) {
    for (const Header& h : headers.entries()) {
      if (IsCredentialHeader(h.name)) out.Del(h.name);
    }
  }
  return out;
}

}  // namespace

base::Result<Prepared> Prepare(Transport& transport, const Call& call) {
  std::string method = call.method.empty() ? "GET" : call.method;
  if (!IsToken(method)) return base::Fail("failed to create request: invalid method \"" + method + "\"");
  auto first_origin = transport.ParseOrigin(call.url);
  if (!first_origin) {
    return base::Fail("failed to create request: parse \"" + QuoteURL(call.url) +
                      "\": " + first_origin.error().message);
  }
  Prepared prepared;
  prepared.op = MethodOp(method);

  // An unparsable base URL has no origin, so no URL matches it and the
  // credential stays home.
  if (auto parsed = transport.ParseOrigin(call.base_url)) prepared.api_origin = *parsed;

  Headers& headers = prepared.headers;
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
    if (!IsToken(h.name)) return RequestFailed(prepared.op, call.url, "invalid header field name \"" + h.name + "\"");
    // The value is not repeated: it may be the credential.
    if (!IsValidHeaderValue(h.value)) {
      return RequestFailed(prepared.op, call.url, "invalid header field value for \"" + h.name + "\"");
    }
  }

  WireRequest& request = prepared.request;
  request.method = method;
  request.url = call.url;
  if (!call.body.empty()) request.body = call.body;
  request.body_sink = call.body_sink;
  request.limits = call.limits;
  prepared.origin = *first_origin;
  if (prepared.origin.scheme != "http" && prepared.origin.scheme != "https") {
    return RequestFailed(prepared.op, request.url, "unsupported protocol scheme \"" + prepared.origin.scheme + "\"");
  }
  request.headers = HeadersFor(headers, prepared.origin, prepared.api_origin);
  return prepared;
}

base::Result<Response> Complete(Transport& transport, Prepared& prepared, SendResult first) {
  WireRequest& request = prepared.request;
  Origin& origin = prepared.origin;
  const std::string& op = prepared.op;
  SendResult result = std::move(first);
  for (int sent = 1;; ++sent) {
    if (!result.response) {
      if (result.failure == SendFailure::kReadFailed) {
        return base::Fail("failed to read response: " + base::ShowControls(result.reason));
      }
      return RequestFailed(op, request.url, result.reason);
    }
    Response& response = *result.response;
    const std::string* location = response.headers.Get("Location");
    if (!IsRedirect(response.status) || location == nullptr || location->empty()) return std::move(response);
    if (sent >= kMaxRequests) {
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
    if (response.status == 301 || response.status == 302 || response.status == 303) {
      if (request.method != "GET" && request.method != "HEAD") request.method = "GET";
      request.body.reset();
    }
    request.url = std::move(*next);
    origin = std::move(*next_origin);
    if (origin.scheme != "http" && origin.scheme != "https") {
      return RequestFailed(op, request.url, "unsupported protocol scheme \"" + origin.scheme + "\"");
    }
    request.headers = HeadersFor(prepared.headers, origin, prepared.api_origin);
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
