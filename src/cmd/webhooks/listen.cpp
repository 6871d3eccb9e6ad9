#include "cmd/webhooks/listen.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>
#include <thread>
#include <unordered_set>
#include <utility>

#include "base/text.hpp"
#include "config/config.hpp"
#include "crypto/crypto.hpp"
#include "handlers/exchange.hpp"
#include "handlers/request.hpp"
#include "http/request.hpp"
#include "http/transport.hpp"
#include "json/decode.hpp"
#include "json/write.hpp"
#include "output/format.hpp"

namespace cmd::webhooks {

namespace {

// Events asked for per poll; the events list allows 1 to 100.
constexpr std::size_t kPageLimit = 100;
// The pause between two polls of the events list.
constexpr long long kDefaultPollMs = 2000;
// Event ids remembered so that none is forwarded twice, even by a server
// that does not honour the cursor.
constexpr std::size_t kRememberedIds = 10'000;
// The first walk holds at most this many events (ten pages), or this many
// bytes of them, before it forwards what it holds and walks on: a server
// with ever more events must not keep them all in memory, nor keep every
// one of them from being forwarded.
constexpr std::size_t kHeldEvents = 10 * kPageLimit;
constexpr std::size_t kHeldBytes = 16 << 20;
// Random bytes in a generated signing secret.
constexpr std::size_t kSecretBytes = 24;

// The pause between polls. TESSARO_WEBHOOKS_POLL_MS (a whole number of
// milliseconds, 1 to 3600000) replaces the two seconds; it is meant for
// tests, which would otherwise spend most of their time waiting, and is
// not part of the command's help. It is also the first step of the retry
// backoff.
long long PollIntervalMs(const base::Environment& env) {
  const std::string text = env.Get("TESSARO_WEBHOOKS_POLL_MS");
  if (text.empty()) return kDefaultPollMs;
  char* end = nullptr;
  errno = 0;
  const long long ms = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || ms < 1 || ms > 3'600'000) return kDefaultPollMs;
  return ms;
}

// SIGINT and SIGTERM, blocked in every thread and read from a signalfd, so
// that waits end at once when one arrives and no handler or global flag is
// needed. A signal that was ignored when the program started stays ignored:
// the kernel drops it before it could be read.
class SignalWatch {
 public:
  static base::Result<std::unique_ptr<SignalWatch>> Start() {
    auto watch = std::unique_ptr<SignalWatch>(new SignalWatch());
    sigemptyset(&watch->set_);
    sigaddset(&watch->set_, SIGINT);
    sigaddset(&watch->set_, SIGTERM);
    if (int rc = ::pthread_sigmask(SIG_BLOCK, &watch->set_, &watch->old_mask_); rc != 0) {
      return base::Fail("cannot block signals: " + std::string(std::strerror(rc)));
    }
    watch->blocked_ = true;
    watch->fd_ = ::signalfd(-1, &watch->set_, SFD_CLOEXEC);
    if (watch->fd_ < 0) return base::Fail("cannot watch signals: " + std::string(std::strerror(errno)));
    return watch;
  }

  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;
  ~SignalWatch() {
    if (fd_ >= 0) ::close(fd_);
    if (blocked_) ::pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
  }

  // Waits up to `ms` milliseconds (-1: without end) for a signal or, when
  // `ready_fd` is not -1, for that descriptor to become readable. Returns
  // the signal's number, or 0.
  int Wait(long long ms, int ready_fd = -1) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(ms, 0LL));
    for (;;) {
      pollfd fds[2] = {{fd_, POLLIN, 0}, {ready_fd, POLLIN, 0}};
      int timeout = -1;
      if (ms >= 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        timeout = static_cast<int>(std::clamp<long long>(left.count(), 0, 3'600'000));
      }
      const int rc = ::poll(fds, ready_fd >= 0 ? nfds_t{2} : nfds_t{1}, timeout);
      if (rc < 0 && errno == EINTR) continue;
      if (rc <= 0) return 0;
      if ((fds[0].revents & POLLIN) != 0) {
        signalfd_siginfo info{};
        if (::read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
          return static_cast<int>(info.ssi_signo);
        }
        continue;
      }
      return 0;
    }
  }

  // A signal that has already arrived, or 0; does not wait.
  int Pending() { return Wait(0); }

  // Ends the process by `signal` with its default action, so that whoever
  // started it sees how it ended.
  [[noreturn]] void DieOf(int signal) {
    ::signal(signal, SIG_DFL);
    ::raise(signal);
    ::pthread_sigmask(SIG_UNBLOCK, &set_, nullptr);
    std::_Exit(1);
  }

 private:
  SignalWatch() = default;
  sigset_t set_{};
  sigset_t old_mask_{};
  bool blocked_ = false;
  int fd_ = -1;
};

// One request sent from a worker thread, so that a signal can end the wait
// for a server that does not answer. The state is shared with the worker:
// when a signal wins, the worker is left behind with it while the process
// reports and dies.
struct Exchange {
  std::shared_ptr<http::Transport> transport;
  http::Call call;
  std::optional<base::Result<http::Response>> result;
  int done_fd = -1;

  ~Exchange() {
    if (done_fd >= 0) ::close(done_fd);
  }
};

// Sends `call`. Returns the signal that came first, or 0 with the result in
// `*result`.
int SendInterruptibly(SignalWatch& watch, std::shared_ptr<http::Transport> transport, http::Call call,
                      base::Result<http::Response>* result) {
  auto exchange = std::make_shared<Exchange>();
  exchange->transport = std::move(transport);
  exchange->call = std::move(call);
  exchange->done_fd = ::eventfd(0, EFD_CLOEXEC);
  if (exchange->done_fd < 0) {
    // Without a way to be told, the request is sent from this thread.
    *result = http::Do(*exchange->transport, exchange->call);
    return 0;
  }
  std::thread worker([exchange] {
    exchange->result = http::Do(*exchange->transport, exchange->call);
    const std::uint64_t one = 1;
    (void)!::write(exchange->done_fd, &one, sizeof one);
  });
  if (const int signal = watch.Wait(-1, exchange->done_fd); signal != 0) {
    worker.detach();
    return signal;
  }
  worker.join();
  *result = std::move(*exchange->result);
  return 0;
}

class Listener {
 public:
  Listener(handlers::Exchange& exchange, const ListenOptions& options, std::string secret, SignalWatch& watch)
      : exchange_(exchange),
        io_(exchange.session().io()),
        clock_(exchange.session().clock()),
        options_(options),
        secret_(std::move(secret)),
        watch_(watch),
        poll_ms_(PollIntervalMs(exchange.session().env())) {
    for (const std::string& type : options_.types) {
      if (type.empty()) continue;
      if (!types_query_.empty()) types_query_ += ',';
      types_query_ += type;
    }
  }

  base::Status Run(long long started_at);

 private:
  // One page of events, or the signal that interrupted fetching it.
  struct Fetched {
    std::vector<Event> events;
    int signal = 0;
  };

  base::Result<Fetched> FetchPage(const std::string& path);
  // Forwards one event and writes its line. Returns the signal that
  // interrupted it, or 0.
  int Forward(const Event& event);
  bool Wanted(const Event& event) const {
    if (types_query_.empty()) return true;
    return std::find(options_.types.begin(), options_.types.end(), event.type) != options_.types.end();
  }
  bool Seen(const std::string& id) const { return seen_.count(id) != 0; }
  void Remember(const std::string& id);
  // Forwards the new events of `batch` (oldest first) and remembers them.
  // Returns true when one of them was new; dies of a signal that comes
  // meanwhile.
  bool ForwardBatch(const std::vector<Event>& batch);
  // One line that counts the events from `from` on (oldest first) that are
  // wanted and were not forwarded, and names the oldest and newest of them.
  void ReportUnforwarded(const std::vector<Event>& events, std::size_t from);
  [[noreturn]] void DieOf(int signal, const std::vector<Event>& left = {}, std::size_t from = 0);
  // The time at the start of each event line.
  std::string Now() const { return EventTime(static_cast<std::time_t>(clock_.Now())); }

  handlers::Exchange& exchange_;
  base::IOStreams& io_;
  base::Clock& clock_;
  const ListenOptions& options_;
  std::string secret_;
  SignalWatch& watch_;
  long long poll_ms_;
  std::string types_query_;
  std::unordered_set<std::string> seen_;
  std::deque<std::string> seen_order_;
};

void Listener::Remember(const std::string& id) {
  if (!seen_.insert(id).second) return;
  seen_order_.push_back(id);
  if (seen_order_.size() > kRememberedIds) {
    seen_.erase(seen_order_.front());
    seen_order_.pop_front();
  }
}

void Listener::ReportUnforwarded(const std::vector<Event>& events, std::size_t from) {
  std::size_t count = 0;
  const Event* oldest = nullptr;
  const Event* newest = nullptr;
  for (std::size_t i = from; i < events.size(); ++i) {
    if (!Wanted(events[i]) || Seen(events[i].id)) continue;
    ++count;
    if (oldest == nullptr) oldest = &events[i];
    newest = &events[i];
  }
  if (count == 0) return;
  std::string line = Now() + " --> " + std::to_string(count) + (count == 1 ? " event" : " events") +
                     " not forwarded: the listener stopped (" + base::ShowControls(oldest->id);
  if (count > 1) line += " to " + base::ShowControls(newest->id);
  base::Writer& out = io_.out;
  out.Write(line + ")\n");
  out.Flush();
}

void Listener::DieOf(int signal, const std::vector<Event>& left, std::size_t from) {
  ReportUnforwarded(left, from);
  io_.out.Flush();
  io_.err.Flush();
  watch_.DieOf(signal);
}

base::Result<Listener::Fetched> Listener::FetchPage(const std::string& path) {
  // Tried again without end: a listener outlasts an API that is down for a while.
  const handlers::RetryPolicy policy{handlers::Retries::kPersistent, -1, poll_ms_};
  handlers::APIRequest request;
  request.target = path;
  for (int attempt = 0;; ++attempt) {
    base::Result<http::Response> response = base::Fail("no answer");
    if (int signal = SendInterruptibly(watch_, exchange_.shared_transport(), exchange_.MakeCall(request), &response);
        signal != 0) {
      return Fetched{{}, signal};
    }
    std::string why;
    handlers::TryOutcome outcome;
    if (!response) {
      why = response.error().message;
    } else if (response->status < 400) {
      auto events = ParseEventsPage(response->body);
      if (!events) return base::Fail("unexpected answer to GET /events: " + events.error().message);
      return Fetched{std::move(*events), 0};
    } else {
      why = "GET /events answered HTTP " + std::to_string(response->status);
      outcome.status = response->status;
      outcome.retry_after = response->headers.Get("Retry-After");
    }
    const auto pause = handlers::RetryPause(policy, "GET", false, outcome, attempt, clock_.Now());
    if (!pause && !response) return base::Fail(response.error());
    // Reported as every operation command reports it.
    if (!pause) return base::Fail(exchange_.Refuse(*response, response->body));
    const long long delay = pause->count();
    io_.err.Write("Warning: " + base::ShowControls(why) + "; retrying in " + FormatDelay(delay) + "\n");
    io_.err.Flush();
    if (int signal = watch_.Wait(delay); signal != 0) return Fetched{{}, signal};
  }
}

int Listener::Forward(const Event& event) {
  const long long sent_at = static_cast<long long>(clock_.Now());
  std::string line = Now() + " --> " + base::ShowControls(event.type) + " " + base::ShowControls(event.id) + " <-- ";
  auto signature = SignatureHeader(secret_, sent_at, event.body);
  base::Result<http::Response> response = base::Fail("no answer");
  if (!signature) {
    response = base::Fail("cannot sign the event: " + signature.error().message);
  } else {
    // No credential and no API base URL: the API key goes to the API only.
    http::Call call;
    call.method = "POST";
    call.url = options_.forward_url;
    call.limits = exchange_.limits();
    call.body = event.body;
    call.header_params = {
        {"Tessaro-Event-Id", event.id}, {"Tessaro-Event-Type", event.type}, {"Tessaro-Signature", *signature}};
    if (int signal = SendInterruptibly(watch_, exchange_.shared_transport(), std::move(call), &response); signal != 0) {
      io_.out.Write(line + "interrupted: the local server may or may not have received it\n");
      return signal;
    }
  }
  if (response) {
    line += std::to_string(response->status) + " POST " + base::ShowControls(options_.forward_url);
  } else {
    line += base::ShowControls(response.error().message);
  }
  io_.out.Write(line + "\n");
  io_.out.Flush();
  return 0;
}

bool Listener::ForwardBatch(const std::vector<Event>& batch) {
  bool any_new = false;
  for (std::size_t i = 0; i < batch.size(); ++i) {
    if (int signal = watch_.Pending(); signal != 0) DieOf(signal, batch, i);
    const Event& event = batch[i];
    if (Seen(event.id)) continue;
    any_new = true;
    Remember(event.id);
    if (!Wanted(event)) continue;
    if (int signal = Forward(event); signal != 0) DieOf(signal, batch, i + 1);
  }
  return any_new;
}

// The events list is newest first. The first polls, before any event has
// been handled, walk it from the newest event since the start towards older
// ones with starting_after until a page is not full; after that each poll
// asks with ending_before for the page of events just newer than the newest
// one the walk saw or a poll handled. What is forwarded goes oldest first
// within what is held: the whole walk when it is short, else each stretch
// of at most kHeldEvents, newest stretch first, so that a walk that does
// not end still forwards and holds little.
base::Status Listener::Run(long long started_at) {
  std::string base_path = "/events?created_gte=" + std::to_string(started_at) + "&limit=" + std::to_string(kPageLimit);
  if (!types_query_.empty()) base_path += "&types=" + http::QueryEscape(types_query_);

  std::string newest;  // the cursor once the walk has ended with an event
  struct Walk {
    std::vector<Event> held;  // fetched and not forwarded yet, newest first
    std::unordered_set<std::string> held_ids;
    std::size_t held_bytes = 0;
    std::string cursor;  // the oldest event fetched: where the next page starts
    std::string top;     // the newest event fetched: where polling goes on from
  } walk;
  for (;;) {
    std::string path = base_path;
    if (!newest.empty()) {
      path += "&ending_before=" + http::QueryEscape(newest);
    } else if (!walk.cursor.empty()) {
      path += "&starting_after=" + http::QueryEscape(walk.cursor);
    }
    auto fetched = FetchPage(path);
    if (!fetched || fetched->signal != 0) {
      std::reverse(walk.held.begin(), walk.held.end());
      if (fetched) DieOf(fetched->signal, walk.held);
      ReportUnforwarded(walk.held, 0);
      return base::Fail(fetched.error());
    }

    std::vector<Event>& page = fetched->events;
    const bool full = page.size() >= kPageLimit;
    bool more = full;
    std::vector<Event> batch;
    if (newest.empty()) {
      if (!page.empty()) {
        walk.cursor = page.back().id;
        if (walk.top.empty()) walk.top = page.front().id;
      }
      // A server that ignored the cursor would send the same page again.
      bool new_ids = false;
      for (Event& event : page) {
        if (Seen(event.id) || !walk.held_ids.insert(event.id).second) continue;
        new_ids = true;
        walk.held_bytes += event.body.size();
        walk.held.push_back(std::move(event));
      }
      more = full && new_ids;
      if (more && walk.held.size() < kHeldEvents && walk.held_bytes < kHeldBytes) continue;
      batch = std::move(walk.held);
      if (more) {
        walk.held.clear();
        walk.held_ids.clear();
        walk.held_bytes = 0;
      } else {
        newest = std::move(walk.top);
        walk = Walk{};
      }
    } else {
      if (!page.empty()) newest = page.front().id;
      batch = std::move(page);
    }
    std::reverse(batch.begin(), batch.end());
    // A full page may have more behind it: ask again at once.
    if (ForwardBatch(batch) && more) continue;
    if (int signal = watch_.Wait(poll_ms_); signal != 0) DieOf(signal);
  }
}

}  // namespace

base::Result<std::vector<Event>> ParseEventsPage(std::string_view body) {
  auto value = json::Decode(body);
  if (!value) return base::Fail("not JSON: " + value.error().message);
  if (!value->is_array()) return base::Fail("not a list of events");
  std::vector<Event> events;
  events.reserve(value->items().size());
  for (const json::Value& item : value->items()) {
    const json::Value* id = item.is_object() ? item.Find("id") : nullptr;
    if (id == nullptr || !id->is_string() || id->as_string().empty()) {
      return base::Fail("an event without an \"id\"");
    }
    const json::Value* type = item.Find("type");
    events.push_back(Event{std::string(id->as_string()),
                           type != nullptr && type->is_string() ? std::string(type->as_string()) : std::string(),
                           json::CompactString(item)});
  }
  return events;
}

base::Result<std::string> SignatureHeader(std::string_view secret, long long unix_time, std::string_view body) {
  const std::string t = std::to_string(unix_time);
  std::string signed_text;
  signed_text.reserve(t.size() + 1 + body.size());
  signed_text.append(t).append(".").append(body);
  auto mac = crypto::HmacSha256Hex(secret, signed_text);
  if (!mac) return base::Fail(mac.error());
  return "t=" + t + ",v1=" + *mac;
}

std::string EventTime(std::time_t unix_time) {
  std::tm utc{};
  if (::gmtime_r(&unix_time, &utc) == nullptr) return "0000-00-00T00:00:00Z";
  char text[64];
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return std::string(text, n);
}

std::string FormatDelay(long long ms) {
  std::string text = std::to_string(ms / 1000);
  if (long long rest = ms % 1000; rest != 0) {
    std::string fraction = std::to_string(rest);
    fraction.insert(0, 3 - fraction.size(), '0');
    while (fraction.back() == '0') fraction.pop_back();
    text += "." + fraction;
  }
  return text + "s";
}

base::Status Listen(handlers::Session& session, const handlers::RequestOptions& request_options,
                    const ListenOptions& options) {
  const std::string& url = options.forward_url;
  if (url.empty()) return base::Fail("--forward-to is required");
  auto transport = session.OpenTransport();
  if (!transport) return base::Fail(transport.error());
  // The URL parser of the transport forgives a missing host ("http:///x"
  // goes to host "x"), so the authority is checked in the text as well.
  const std::size_t authority = url.find("://");
  const bool has_authority = authority != std::string::npos && authority + 3 < url.size() &&
                             std::string_view("/?#").find(url[authority + 3]) == std::string_view::npos;
  auto origin = (*transport)->ParseOrigin(url);
  if (!has_authority || !origin || (origin->scheme != "http" && origin->scheme != "https") || origin->host.empty()) {
    return base::Fail("invalid --forward-to URL \"" + base::ShowControls(url) +
                      "\": it must be an http or https URL with a host");
  }

  // The answer cap and the time limits of every request, checked before
  // anything is printed.
  auto limits = session.Limits();
  if (!limits) return base::Fail(limits.error());

  std::string secret = options.secret;
  if (secret.empty()) {
    auto bytes = crypto::RandomBytes(kSecretBytes);
    if (!bytes) return base::Fail("cannot make a signing secret: " + bytes.error().message);
    secret = "whsec_" + crypto::Hex(*bytes);
  } else if (auto check = crypto::HmacSha256Hex(secret, ""); !check) {
    // Found out now rather than at the first event.
    return base::Fail("cannot sign events: " + check.error().message);
  }

  auto watch = SignalWatch::Start();
  if (!watch) return base::Fail(watch.error());
  const long long started_at = static_cast<long long>(session.clock().Now());

  // The API's requests: the credential as every command finds it.
  handlers::Exchange exchange(session, request_options.agent(), request_options.api_key,
                              handlers::RetryPolicy{handlers::Retries::kPersistent, -1, 0});
  TESSARO_TRY(exchange.Open());

  base::Writer& out = session.io().out;
  out.Write("Listening for webhook events...\n");
  out.Write("Forwarding to: " + url + "\n");
  if (!options.types.empty()) {
    std::string list = "[";
    for (std::size_t i = 0; i < options.types.size(); ++i) {
      if (i > 0) list += ' ';
      list += options.types[i];
    }
    out.Write("Events filter: " + list + "]\n");
  }
  out.Write("Webhook signing secret: " + secret + "\n");
  out.Write("Ready! Waiting for events... (press Ctrl+C to stop)\n");
  out.Flush();

  Listener listener(exchange, options, std::move(secret), **watch);
  return listener.Run(started_at);
}

}  // namespace cmd::webhooks
