// The event listener behind `webhooks listen`: it polls the API's events
// list and forwards each new event, signed, to a local URL.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "handlers/options.hpp"
#include "handlers/session.hpp"

namespace cmd::webhooks {

struct ListenOptions {
  std::string forward_url;
  std::vector<std::string> types;  // empty: every event type
  std::string secret;              // empty: a random one is made
};

// Runs the listener until SIGINT or SIGTERM, which it ends by dying of that
// signal after reporting what was left undone, or until an error: a bad
// forward URL or an invalid limit in the environment (both before anything
// is printed), an API answer that cannot be retried, or an events list that
// cannot be read. Every request keeps to the environment's limits
// (http::LimitsFromEnvironment): an events page above the answer cap is
// retried like a failed request. Requests to the API go through a
// handlers::Exchange with the persistent retry policy, without end.
base::Status Listen(handlers::Session& session, const handlers::RequestOptions& request_options,
                    const ListenOptions& options);

// The pure steps of the listener, exposed for tests.

// One event of a page: its id and type, and its JSON as forwarded.
struct Event {
  std::string id;
  std::string type;
  std::string body;
};

// The events of one answer to GET /events, in the answer's order. Fails
// unless the body is a JSON array of objects that each have a non-empty
// string "id" ("type" may be missing: it is then empty). The body is each
// event written as compact JSON.
base::Result<std::vector<Event>> ParseEventsPage(std::string_view body);

// The value of the Tessaro-Signature header for `body` sent at `unix_time`:
// "t=<unix_time>,v1=<hex HMAC-SHA256 of "<unix_time>.<body>" under secret>".
base::Result<std::string> SignatureHeader(std::string_view secret, long long unix_time, std::string_view body);

// The time at the start of the listener's lines: ISO 8601 in UTC, as the
// API writes its times ("2026-12-17T21:09:44Z"), whatever the local zone.
std::string EventTime(std::time_t unix_time);

// A delay in milliseconds as the warning lines show it: "2s", "1.5s", "0.05s".
std::string FormatDelay(long long ms);

}  // namespace cmd::webhooks
