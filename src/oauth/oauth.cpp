/*
 * Runs the OAuth device login and the later upkeep of its tokens, and converts the URL and time
 * texts that go with them. The login is a chain: Discover finds the endpoints,
 * StartDeviceAuthorization obtains the codes from one of them, and AwaitTokens polls another until
 * the codes are approved, refused or expired. Refresh and Revoke work later from an endpoint and a
 * token alone. Each request goes through Exchange, which reports only a failed transfer as an
 * error and leaves judging the HTTP status to its caller. Nothing is remembered between calls, so
 * callers carry the results from step to step.
 */
#include "oauth/oauth.hpp"

#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "base/text.hpp"
#include "http/request.hpp"
#include "json/decode.hpp"

namespace oauth {

namespace {

using Field = std::pair<std::string, std::string>;

// An answer of an OAuth endpoint: its status and, when the body is a JSON
// object, that object.
struct Answer {
  int status = 0;
  // Empty when the body is anything but a JSON object; Text and Seconds then answer as if the key
  // were missing.
  std::optional<json::Value> object;

  // A missing key, a value that is not a string and an empty string all give "", so callers test
  // for presence with empty().
  std::string Text(std::string_view key) const {
    if (!object) return {};
    const json::Value* v = object->Find(key);
    return v != nullptr && v->is_string() ? std::string(v->as_string()) : std::string();
  }
  // A non-negative whole number of seconds, or nullopt.
  std::optional<std::int64_t> Seconds(std::string_view key) const {
    if (!object) return std::nullopt;
    const json::Value* v = object->Find(key);
    if (v == nullptr || !v->is_number()) return std::nullopt;
    const double d = v->as_number();
    // Ten years bound every wait and lifetime; larger values are clamped
    // before the conversion, which would otherwise overflow.
    constexpr double kMax = 10.0 * 365 * 24 * 3600;
    if (!std::isfinite(d) || d < 0) return std::nullopt;
    // The fraction is cut off, so 59.9 gives 59, and 1e12 is clamped to 315360000.
    return static_cast<std::int64_t>(d > kMax ? kMax : d);
  }
};

// Sends one request and reads the answer. An empty `form` means a request without a body, as
// Discover makes; otherwise the fields are joined as name=value pairs with '&' between them.
base::Result<Answer> Exchange(http::Transport& transport, const std::string& method, const std::string& url,
                              const std::vector<Field>& form) {
  http::Call call;
  call.method = method;
  call.url = url;
  for (const Field& f : form) {
    if (!call.body.empty()) call.body += '&';
    // Name and value are encoded separately, so that a '&' or '=' inside a secret cannot be taken
    // for a separator.
    call.body += base::PercentEncode(f.first) + "=" + base::PercentEncode(f.second);
  }
  if (!form.empty()) call.header_params.push_back({"Content-Type", "application/x-www-form-urlencoded"});
  // A form holds the client secret, a device code or a token: it is sent
  // again only to the origin it was meant for. Metadata may live
  // elsewhere, but not behind plain http off this machine.
  call.redirects = form.empty() ? http::Redirects::kSecure : http::Redirects::kSameOrigin;
  auto response = http::Do(transport, call);
  if (!response) return base::Fail(response.error());
  Answer answer;
  answer.status = response->status;
  // A body that does not decode is no failure here: an HTML error page still yields an Answer with
  // its status, which ServerError can report.
  if (auto decoded = json::Decode(response->body); decoded && decoded->is_object()) {
    answer.object = std::move(*decoded);
  }
  return answer;
}

// The client's identification for a request body.
void AddClient(std::vector<Field>& form, const Client& client) {
  form.emplace_back("client_id", client.id);
  // A client without a secret leaves the field out altogether instead of sending it empty.
  if (!client.secret.empty()) form.emplace_back("client_secret", client.secret);
}

// "error" and "error_description" of an error answer, for a message.
std::string ServerError(const Answer& answer) {
  std::string error = answer.Text("error");
  if (error.empty()) return "the server answered with status " + std::to_string(answer.status);
  const std::string description = answer.Text("error_description");
  if (!description.empty()) error += " (" + description + ")";
  // The text was chosen by the server, so the whole of it passes through ShowControls before it
  // reaches a message.
  return base::ShowControls(error);
}

// Parses the token endpoint's success answer.
std::optional<Tokens> TokensFrom(const Answer& answer, std::string& reason) {
  Tokens tokens;
  tokens.access_token = answer.Text("access_token");
  if (tokens.access_token.empty()) {
    reason = "the token endpoint's answer holds no access token";
    return std::nullopt;
  }
  std::string type = answer.Text("token_type");
  // The type is compared without regard to ASCII case, so "Bearer" and "BEARER" pass; a missing
  // type is "" and is refused below.
  for (char& ch : type) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
  if (type != "bearer") {
    reason = "the token endpoint issued a token that is not a bearer token";
    return std::nullopt;
  }
  tokens.refresh_token = answer.Text("refresh_token");
  tokens.expires_in = answer.Seconds("expires_in");
  return tokens;
}

// Reads exactly `count` decimal digits from `at`, or returns -1 when the text ends early or
// another character is among them. "07" gives 7. Signs and spaces are refused, so -1 cannot be
// confused with a value read.
int Digits(std::string_view text, std::size_t at, std::size_t count) {
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

Client MakeClient(std::string id, std::string secret) {
  if (id.empty()) id = std::string(kPublicClientID);
  return Client{std::move(id), std::move(secret)};
}

// A URL that does not parse or has no host is refused; plain http passes only for a loopback host.
bool IsAllowedEndpoint(http::Transport& transport, const std::string& url) {
  auto origin = transport.ParseOrigin(url);
  if (!origin || origin->host.empty()) return false;
  return origin->scheme == "https" || (origin->scheme == "http" && base::IsLoopbackHost(origin->host));
}

base::Result<Endpoints> Discover(http::Transport& transport, std::string_view base_url) {
  std::string base(base_url);
  // The paths below begin with a slash, so one at the end of the base would be doubled.
  if (!base.empty() && base.back() == '/') base.pop_back();
  if (!IsAllowedEndpoint(transport, base)) return base::Fail("the base URL does not use https");
  // Holds the complaint about the latest path tried, so the final error describes the second one.
  // A failed transfer returns at once without trying the next path.
  std::string reason;
  for (const char* path : {"/.well-known/oauth-authorization-server", "/.well-known/openid-configuration"}) {
    auto answer = Exchange(transport, "GET", base + path, {});
    if (!answer) return base::Fail(answer.error());
    if (answer->status != 200) {
      reason = "no metadata (status " + std::to_string(answer->status) + ")";
      continue;
    }
    if (!answer->object) {
      reason = "its metadata is not JSON";
      continue;
    }
    Endpoints endpoints{answer->Text("device_authorization_endpoint"), answer->Text("token_endpoint"),
                        answer->Text("revocation_endpoint")};
    // The revocation endpoint is optional and may stay empty; a login cannot work without the
    // other two.
    if (endpoints.device_authorization.empty() || endpoints.token.empty()) {
      reason = "its metadata names no device authorization endpoint";
      continue;
    }
    // Metadata may name other hosts than the base URL, and secrets and tokens will be sent there,
    // so each address is checked on its own. A bad one ends the discovery instead of moving on to
    // the next path.
    for (const std::string* url : {&endpoints.device_authorization, &endpoints.token, &endpoints.revocation}) {
      if (!url->empty() && !IsAllowedEndpoint(transport, *url)) {
        return base::Fail("its endpoint " + base::ShowControls(*url) + " does not use https");
      }
    }
    return endpoints;
  }
  return base::Fail(reason);
}

base::Result<DeviceAuthorization> StartDeviceAuthorization(http::Transport& transport, const Endpoints& endpoints,
                                                           const Client& client) {
  std::vector<Field> form;
  AddClient(form, client);
  auto answer = Exchange(transport, "POST", endpoints.device_authorization, form);
  if (!answer) return base::Fail(answer.error());
  if (answer->status != 200) return base::Fail("the authorization server refused the login: " + ServerError(*answer));
  DeviceAuthorization device;
  device.device_code = answer->Text("device_code");
  device.user_code = answer->Text("user_code");
  device.verification_uri = answer->Text("verification_uri");
  device.verification_uri_complete = answer->Text("verification_uri_complete");
  if (device.device_code.empty() || device.user_code.empty() || device.verification_uri.empty()) {
    return base::Fail("the authorization server's answer lacks the device code, user code or verification address");
  }
  // Codes that never expire are given half an hour, the usual lifetime.
  device.expires_in = answer->Seconds("expires_in").value_or(0);
  // A missing, negative or zero lifetime has become 0 by now, as has a fraction such as 0.5.
  if (device.expires_in == 0) device.expires_in = 1800;
  // Without an interval a client waits five seconds; it never polls more
  // than once a second, whatever the server says.
  device.interval = answer->Seconds("interval").value_or(5);
  // With an interval of 0, `waited` in AwaitTokens would not grow and its loop could poll without
  // pause or expiry.
  if (device.interval < 1) device.interval = 1;
  return device;
}

// Polls until the login is decided. Time is counted in the seconds handed to `wait`, not read from
// a clock. With a lifetime of 12 and an interval of 5 it waits 5 and polls, waits 5 and polls,
// then has 2 left, waits those and reports expiry without a third poll.
base::Result<Tokens> AwaitTokens(http::Transport& transport, const Endpoints& endpoints, const Client& client,
                                 const DeviceAuthorization& device, const Wait& wait) {
  std::vector<Field> form{{"grant_type", "urn:ietf:params:oauth:grant-type:device_code"},
                          {"device_code", device.device_code}};
  AddClient(form, client);
  std::int64_t interval = device.interval;
  std::int64_t waited = 0;
  const auto expired = [] {
    return base::Fail("the login code expired before it was approved: run 'tessaro auth login' again");
  };
  for (;;) {
    // No wait runs past the codes' lifetime: once it is over, a poll could
    // only hear that they expired.
    const std::int64_t left = device.expires_in - waited;
    if (left <= interval) {
      // Only a lifetime that was zero or negative from the start gets here with nothing left,
      // since each full wait below is shorter than what remained.
      if (left > 0) wait(left);
      return expired();
    }
    wait(interval);
    waited += interval;
    auto answer = Exchange(transport, "POST", endpoints.token, form);
    if (!answer) return base::Fail(answer.error());
    if (answer->status == 200) {
      std::string reason;
      auto tokens = TokensFrom(*answer, reason);
      if (!tokens) return base::Fail(reason);
      return std::move(*tokens);
    }
    const std::string error = answer->Text("error");
    if (error == "slow_down") {
      // The longer interval holds for all later polls and adds up: 5 becomes 10, then 15.
      interval += 5;
    } else if (error == "access_denied") {
      return base::Fail("the login was denied");
    } else if (error == "expired_token") {
      return expired();
    } else if (error != "authorization_pending") {
      // Only a pending answer or slow_down goes round again. An answer without an error code, such
      // as a bare 503, ends the login with its status as the reason.
      return base::Fail("the login failed: " + ServerError(*answer));
    }
  }
}

std::optional<Tokens> Refresh(http::Transport& transport, const std::string& token_endpoint, const Client& client,
                              const std::string& refresh_token, RefreshFailure& failure) {
  std::vector<Field> form{{"grant_type", "refresh_token"}, {"refresh_token", refresh_token}};
  AddClient(form, client);
  auto answer = Exchange(transport, "POST", token_endpoint, form);
  if (!answer) {
    // No answer arrived, so the failure is not marked as a refusal of the token.
    failure = RefreshFailure{false, answer.error().message};
    return std::nullopt;
  }
  if (answer->status != 200) {
    // A 4xx answer with an OAuth error is the server's no; anything else
    // (a 5xx, a page that is not JSON) says nothing about the token.
    const bool refused = answer->status >= 400 && answer->status < 500 && !answer->Text("error").empty();
    failure = RefreshFailure{refused, ServerError(*answer)};
    return std::nullopt;
  }
  // Here only the reason is filled in; the refusal flag keeps the value the caller passed.
  auto tokens = TokensFrom(*answer, failure.reason);
  if (!tokens) return std::nullopt;
  // A server may omit the refresh token when the old one stays valid; carrying it over keeps a
  // caller that stores the result from losing it.
  if (tokens->refresh_token.empty()) tokens->refresh_token = refresh_token;
  return tokens;
}

// Discover can leave the revocation endpoint empty and nothing here checks for that, so the caller
// has to.
base::Status Revoke(http::Transport& transport, const std::string& revocation_endpoint, const Client& client,
                    const std::string& token, std::string_view type_hint) {
  std::vector<Field> form{{"token", token}, {"token_type_hint", std::string(type_hint)}};
  AddClient(form, client);
  auto answer = Exchange(transport, "POST", revocation_endpoint, form);
  if (!answer) return base::Fail(answer.error());
  // The server answers 200 also for a token it no longer knows.
  if (answer->status != 200) return base::Fail(ServerError(*answer));
  return base::Ok();
}

std::string WithoutUserInfo(std::string_view url) {
  std::size_t start = url.find("://");
  if (start == std::string_view::npos) return std::string(url);
  start += 3;
  std::size_t end = url.find_first_of("/?#", start);
  if (end == std::string_view::npos) end = url.size();
  // The last '@' counts, so user info that itself contains one is removed whole.
  const std::size_t at = url.substr(0, end).rfind('@');
  if (at == std::string_view::npos || at < start) return std::string(url);
  return std::string(url.substr(0, start)) + std::string(url.substr(at + 1));
}

std::string Rfc3339Local(std::time_t t) {
  std::tm local{};
  ::localtime_r(&t, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
  std::string text = stamp;
  const long offset = local.tm_gmtoff;
  if (offset == 0) return text + "Z";
  // The sign is split off first, as dividing a negative offset would put a minus into both fields.
  // An offset of -12600 gives "-03:30".
  const long magnitude = offset < 0 ? -offset : offset;
  char zone[48];
  std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+', magnitude / 3600, (magnitude % 3600) / 60);
  return text + zone;
}

// Returns the moment in UTC seconds, or nullopt unless the whole text matches. The minimum of 20
// characters is the 19 of date and time plus at least one for the zone, which also makes reading
// text[19] valid.
std::optional<std::time_t> ParseRfc3339(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SS
  if (text.size() < 20 || text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != 't') || text[13] != ':' ||
      text[16] != ':') {
    return std::nullopt;
  }
  std::tm tm{};
  const int year = Digits(text, 0, 4), month = Digits(text, 5, 2), day = Digits(text, 8, 2);
  const int hour = Digits(text, 11, 2), minute = Digits(text, 14, 2), second = Digits(text, 17, 2);
  // The lower bounds also catch the -1 of Digits. Second 60 is let through for leap seconds, and
  // timegm carries it into the next minute.
  if (year < 0 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 ||
      minute > 59 || second < 0 || second > 60) {
    return std::nullopt;
  }
  std::size_t at = 19;
  if (text[at] == '.') {
    ++at;
    const std::size_t digits_start = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    // A point needs at least one digit after it; the fraction is then dropped, not rounded.
    if (at == digits_start) return std::nullopt;
  }
  long offset = 0;
  // The zone must end the text. If the fraction ran to the end, both length tests fail before
  // text[at] is read.
  if (at + 1 == text.size() && (text[at] == 'Z' || text[at] == 'z')) {
    offset = 0;
  } else if (at + 6 == text.size() && (text[at] == '+' || text[at] == '-') && text[at + 3] == ':') {
    const int oh = Digits(text, at + 1, 2), om = Digits(text, at + 4, 2);
    if (oh < 0 || oh > 23 || om < 0 || om > 59) return std::nullopt;
    offset = (oh * 3600L + om * 60L) * (text[at] == '-' ? -1 : 1);
  } else {
    return std::nullopt;
  }
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // The fields are local to the stated offset, so subtracting it gives UTC: 12:00:00+02:00 loses
  // 7200 seconds and becomes 10:00:00. mktime would apply the machine's own time zone instead.
  return ::timegm(&tm) - offset;
}

}  // namespace oauth
