// The libcurl transport. libcurl is opened with dlopen on first use instead
// of being linked: Debian's build pulls in some thirty shared libraries, and
// loading them costs every start of the program, including the many
// commands that never send a request.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#define CURL_DISABLE_TYPECHECK 1
#include <curl/curl.h>

#include "base/buffer.hpp"
#include "base/library.hpp"
#include "http/request.hpp"
#include "http/transport.hpp"

namespace http {

namespace {

constexpr const char* kLibraryName = "libcurl.so.4";
// The URL parser flags used both for checking a URL and for sending it, so
// the origin checked is the origin connected to. Paths are sent as written.
constexpr unsigned int kUrlFlags = CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS;

// The libcurl entry points the transport uses, resolved from the library.
struct CurlApi {
  CURLcode (*global_init)(long);
  void (*global_cleanup)();
  CURL* (*easy_init)();
  void (*easy_reset)(CURL*);
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_perform)(CURL*);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  void (*easy_cleanup)(CURL*);
  const char* (*easy_strerror)(CURLcode);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);
  CURLU* (*url)();
  void (*url_cleanup)(CURLU*);
  CURLUcode (*url_set)(CURLU*, CURLUPart, const char*, unsigned int);
  CURLUcode (*url_get)(const CURLU*, CURLUPart, char**, unsigned int);
  const char* (*url_strerror)(CURLUcode);
  void (*free)(void*);
  CURLM* (*multi_init)();
  CURLMcode (*multi_setopt)(CURLM*, CURLMoption, ...);
  CURLMcode (*multi_add_handle)(CURLM*, CURL*);
  CURLMcode (*multi_remove_handle)(CURLM*, CURL*);
  CURLMcode (*multi_perform)(CURLM*, int*);
  CURLMcode (*multi_poll)(CURLM*, curl_waitfd*, unsigned int, int, int*);
  CURLMsg* (*multi_info_read)(CURLM*, int*);
  CURLMcode (*multi_cleanup)(CURLM*);
};

base::Result<CurlApi> LoadCurl() {
  // The library stays loaded for the rest of the process: OpenSSL, which it
  // brings in, registers exit handlers that must still find their code.
  // Its functions and those of its thirty-odd dependencies are bound on
  // first call, as for any program linked against them: binding them all
  // up front costs a few million instructions of symbol lookups, most for
  // functions a request never calls.
  auto opened = base::Library::Open({kLibraryName});
  if (!opened) return base::Fail(opened.error());
  const base::Library& lib = *opened;
  CurlApi api{};
  auto bind = [&lib](const char* name, auto& slot) { return static_cast<bool>(lib.Bind(name, slot)); };
  bool ok = bind("curl_global_init", api.global_init) && bind("curl_global_cleanup", api.global_cleanup) &&
            bind("curl_easy_init", api.easy_init) && bind("curl_easy_reset", api.easy_reset) &&
            bind("curl_easy_setopt", api.easy_setopt) &&
            bind("curl_easy_perform", api.easy_perform) && bind("curl_easy_getinfo", api.easy_getinfo) &&
            bind("curl_easy_cleanup", api.easy_cleanup) && bind("curl_easy_strerror", api.easy_strerror) &&
            bind("curl_slist_append", api.slist_append) && bind("curl_slist_free_all", api.slist_free_all) &&
            bind("curl_url", api.url) && bind("curl_url_cleanup", api.url_cleanup) &&
            bind("curl_url_set", api.url_set) && bind("curl_url_get", api.url_get) &&
            bind("curl_url_strerror", api.url_strerror) && bind("curl_free", api.free) &&
            bind("curl_multi_init", api.multi_init) && bind("curl_multi_setopt", api.multi_setopt) &&
            bind("curl_multi_add_handle", api.multi_add_handle) &&
            bind("curl_multi_remove_handle", api.multi_remove_handle) &&
            bind("curl_multi_perform", api.multi_perform) && bind("curl_multi_poll", api.multi_poll) &&
            bind("curl_multi_info_read", api.multi_info_read) && bind("curl_multi_cleanup", api.multi_cleanup);
  if (!ok)
    return base::Fail(std::string(kLibraryName) + " lacks a required function (libcurl 7.80 or later is needed)");
  return api;
}

// Move-only owners of the libcurl handles.
struct EasyDeleter {
  const CurlApi* api;
  void operator()(CURL* h) const { api->easy_cleanup(h); }
};
struct SlistDeleter {
  const CurlApi* api;
  void operator()(curl_slist* l) const { api->slist_free_all(l); }
};
struct UrlDeleter {
  const CurlApi* api;
  void operator()(CURLU* u) const { api->url_cleanup(u); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

std::string LowerAscii(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return s;
}

// The first of the environment variables that is set and not empty.
std::string Getenv(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    const char* v = std::getenv(name);
    if (v != nullptr && *v != '\0') return v;
  }
  return "";
}

using Clock = std::chrono::steady_clock;

// What one exchange collects through libcurl's callbacks.
struct Exchange {
  int status = 0;
  bool headers_done = false;  // a final answer's header block has ended
  Headers headers;
  std::string body;
  BodySink* sink = nullptr;  // takes a final answer's body instead, when it takes its status
  bool body_began = false;   // the first byte of the body is in, and with it:
  bool to_sink = false;      //   whether the body goes to the sink
  bool sink_began = false;
  bool out_of_memory = false;
  std::size_t max_held = std::numeric_limits<std::size_t>::max();  // body bytes held in memory at most
  std::size_t held = 0;
  bool too_large = false;
  std::optional<std::string> content_length;  // the current answer's first Content-Length
  std::string malformed;                      // why the answer's framing cannot be trusted
  std::string status_line;                    // the current answer's, as received
  std::vector<Header> header_lines;           // the current answer's, as received
  Clock::time_point last_receipt = Clock::now();
};

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  ex->last_receipt = Clock::now();
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new status line: an interim (1xx) answer or a final one.
    ex->headers = Headers{};
    ex->status_line = std::string(line);
    ex->header_lines.clear();
    ex->headers_done = false;
    ex->content_length.reset();
    std::size_t sp = line.find(' ');
    ex->status = sp == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(sp + 1, 3)).c_str());
  } else if (line.empty()) {
    if (ex->status >= 200) ex->headers_done = true;
  } else if (std::size_t colon = line.find(':'); colon != std::string_view::npos) {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    if (EqualFold(line.substr(0, colon), "Content-Length")) {
      // Two lengths leave the end of the body to guesswork: libcurl would
      // take one of them and call a cut body complete.
      if (ex->content_length && *ex->content_length != value) {
        ex->malformed = "two different Content-Length headers";
        return 0;  // ends the transfer
      }
      ex->content_length = std::string(value);
    }
    ex->header_lines.push_back(Header{std::string(line.substr(0, colon)), std::string(value)});
    // Several lines of one name: the first one counts, as for Location.
    if (ex->headers.Get(line.substr(0, colon)) == nullptr) ex->headers.Set(line.substr(0, colon), std::string(value));
  }
  return size * count;
}

// libcurl counts the TLS handshake into its connect time-out and has no
// limit of its own for it; this watch ends a handshake that takes longer
// than kHandshakeLimit after the TCP connection stood.
constexpr std::chrono::seconds kHandshakeLimit{10};

// The same watch ends an exchange that receives nothing for its stall
// limit: libcurl calls it about once a second also while nothing moves.
struct Watch {
  const CurlApi* api;
  CURL* handle;
  bool tls;
  Exchange* exchange;
  Clock::duration stall_limit;
  std::optional<Clock::time_point> connected_at;
  bool handshake_done = false;
  bool timed_out = false;
  curl_off_t downloaded = 0;  // body bytes as they came over the wire (compressed)
  curl_off_t uploaded = 0;
  bool stalled = false;
  ProgressHook* progress = nullptr;  // the request's
};

int OnProgress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
  auto* w = static_cast<Watch*>(user);
  if (w->progress != nullptr) w->progress->Transferred(dlnow, dltotal);
  const auto now = Clock::now();
  // Bytes sent count as life as well: a server may read a large request
  // before it says anything.
  if (dlnow != w->downloaded || ulnow != w->uploaded) {
    w->downloaded = dlnow;
    w->uploaded = ulnow;
    w->exchange->last_receipt = now;
  }
  if (now - w->exchange->last_receipt >= w->stall_limit) {
    w->stalled = true;
    return 1;
  }
  if (!w->tls || w->handshake_done) return 0;
  // The local port is known once the TCP connection stands (to the proxy,
  // when there is one: a slow tunnel set-up then counts as handshake time);
  // the app-connect time once the handshake is over.
  curl_off_t app_connect_us = 0;
  w->api->easy_getinfo(w->handle, CURLINFO_APPCONNECT_TIME_T, &app_connect_us);
  if (app_connect_us != 0) {
    w->handshake_done = true;
    return 0;
  }
  long local_port = 0;
  w->api->easy_getinfo(w->handle, CURLINFO_LOCAL_PORT, &local_port);
  if (local_port == 0) return 0;
  if (!w->connected_at) w->connected_at = now;
  if (now - *w->connected_at < kHandshakeLimit) return 0;
  w->timed_out = true;
  return 1;
}

// Hands the header lines libcurl sends and receives to the trace; the
// bodies and libcurl's own notes stay out of it.
int OnDebug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
  auto* trace = static_cast<Trace*>(user);
  const std::string_view text(data, size);
  if (type == CURLINFO_HEADER_OUT) trace->Sent(text);
  if (type == CURLINFO_HEADER_IN) trace->Received(text);
  return 0;
}

// Room reserved up front for a body of announced length is capped: the
// length is the server's word, and a larger body still grows as it comes.
constexpr std::size_t kMaxBodyReserve = std::size_t{256} << 20;
// Spare room behind the body for the JSON decoder, which reads a little
// past the end of what it decodes.
constexpr std::size_t kBodySlack = 64;

// The announced body length, or -1. With gzip it is the compressed size.
std::int64_t AnnouncedLength(const Exchange& ex) {
  const std::string* length = ex.headers.Get("Content-Length");
  if (length == nullptr || length->empty() || !std::isdigit(static_cast<unsigned char>((*length)[0]))) return -1;
  return static_cast<std::int64_t>(std::strtoull(length->c_str(), nullptr, 10));
}

// Whether the body of the current answer goes to the sink: a final answer
// of a status the sink takes (a redirect that is followed is no final one).
bool BodyToSink(const Exchange& ex) {
  if (ex.sink == nullptr || !ex.sink->Takes(ex.status)) return false;
  const std::string* location = ex.headers.Get("Location");
  return !IsRedirect(ex.status) || location == nullptr || location->empty();
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  const std::size_t n = size * count;
  ex->last_receipt = Clock::now();
  ex->headers_done = true;
  if (!ex->body_began) {
    ex->body_began = true;
    ex->to_sink = BodyToSink(*ex);
  }
  // The limit counts decoded bytes, so a small compressed body cannot
  // inflate past it either.
  if (!ex->to_sink || ex->sink->Holds()) {
    if (n > ex->max_held - ex->held) {
      ex->too_large = true;
      return 0;  // ends the transfer
    }
    ex->held += n;
  }
  try {
    if (ex->to_sink) {
      if (!ex->sink_began) {
        ex->sink->Begin(AnnouncedLength(*ex));
        ex->sink_began = true;
      }
      if (!ex->sink->Append(std::string_view(data, n))) {
        ex->out_of_memory = true;
        return 0;
      }
      return n;
    }
    if (ex->body.empty()) {
      // The first piece: a large body of known length gets its buffer in
      // one go instead of growing through a row of copies.
      const auto expected = static_cast<std::size_t>(std::max<std::int64_t>(AnnouncedLength(*ex), 0));
      base::ReserveLarge(ex->body, std::min({expected, kMaxBodyReserve, ex->max_held}) + kBodySlack);
    }
    base::ReserveLarge(ex->body, ex->body.size() + n + kBodySlack);
    ex->body.append(data, n);
  } catch (const std::bad_alloc&) {
    ex->out_of_memory = true;
    return 0;
  }
  return n;
}

class CurlTransport final : public Transport {
 public:
  // `api` must have been initialised with global_init.
  explicit CurlTransport(CurlApi api) : api_(api) {}
  ~CurlTransport() override { api_.global_cleanup(); }
  CurlTransport(const CurlTransport&) = delete;
  CurlTransport& operator=(const CurlTransport&) = delete;

  base::Result<Origin> ParseOrigin(const std::string& url) override {
    auto handle = Parse(url);
    if (!handle) return base::Fail(handle.error());
    Origin origin;
    origin.scheme = LowerAscii(Part(handle->get(), CURLUPART_SCHEME, 0));
    origin.host = LowerAscii(Part(handle->get(), CURLUPART_HOST, 0));
    std::string port = Part(handle->get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    origin.port = port.empty() ? 0 : std::atoi(port.c_str());
    return origin;
  }

  base::Result<std::string> Resolve(const std::string& base, const std::string& reference) override {
    auto handle = Parse(base);
    if (!handle) return base::Fail(handle.error());
    CURLUcode rc = api_.url_set(handle->get(), CURLUPART_URL, reference.c_str(), kUrlFlags);
    if (rc != CURLUE_OK) return base::Fail(api_.url_strerror(rc));
    return Part(handle->get(), CURLUPART_URL, 0);
  }

  SendResult Send(const WireRequest& request) override {
    Transfer t(api_, request);
    if (std::string why = SetUp(t); !why.empty()) {
      SendResult result;
      result.reason = std::move(why);
      return result;
    }
    return Outcome(t, api_.easy_perform(t.easy.get()));
  }

  std::unique_ptr<Pipeline> OpenPipeline() override;

  // Everything one exchange keeps while it runs; it must not move once set
  // up, since libcurl holds pointers into it.
  struct Transfer {
    Transfer(const CurlApi& api, const WireRequest& req)
        : request(req),
          url(nullptr, UrlDeleter{&api}),
          easy(nullptr, EasyDeleter{&api}),
          headers(nullptr, SlistDeleter{&api}) {}
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    const WireRequest& request;
    UrlHandle url;
    EasyHandle easy;
    Slist headers;
    Exchange ex;
    std::optional<Watch> watch;
    char errbuf[CURL_ERROR_SIZE] = {0};
    std::string scheme, host, proxy, no_proxy, ca_file, ca_dir;
    std::size_t max_mib = 0;
    Clock::time_point started;  // when the exchange was handed to libcurl
  };

  // Builds the handle of `t` (on the handle it holds already, one an
  // earlier exchange left with its options reset, when there is one); the
  // reason when that fails, else "".
  std::string SetUp(Transfer& t) {
    const WireRequest& request = t.request;
    auto url = Parse(request.url);
    if (!url) return url.error().message;
    t.url = std::move(*url);
    if (!t.easy) t.easy.reset(api_.easy_init());
    if (!t.easy) return "cannot create a libcurl handle";
    CURL* h = t.easy.get();
    Exchange& ex = t.ex;
    ex.sink = request.body_sink;
    const std::size_t max_mib = request.limits.max_answer_mib;
    t.max_mib = max_mib;
    ex.max_held = max_mib > (std::numeric_limits<std::size_t>::max() >> 20) ? std::numeric_limits<std::size_t>::max()
                                                                            : max_mib << 20;
    t.scheme = LowerAscii(Part(t.url.get(), CURLUPART_SCHEME, 0));
    t.host = Part(t.url.get(), CURLUPART_HOST, 0);
    // Proxies come from the environment in either letter case (upper case
    // first), chosen by the scheme of the request; an empty CURLOPT_PROXY
    // stops libcurl from reading other variables of its own.
    t.proxy = t.scheme == "https" ? Getenv({"HTTPS_PROXY", "https_proxy"}) : Getenv({"HTTP_PROXY", "http_proxy"});
    t.no_proxy = Getenv({"NO_PROXY", "no_proxy"});
    t.ca_file = Getenv({"SSL_CERT_FILE"});
    t.ca_dir = Getenv({"SSL_CERT_DIR"});

    for (const Header& hd : request.headers.entries()) {
      // "Name;" is libcurl's way of sending a header with an empty value.
      std::string line = hd.value.empty() ? hd.name + ";" : hd.name + ": " + hd.value;
      if (!Append(t.headers, line)) return "out of memory";
    }
    // No "Expect: 100-continue" round trip for large bodies.
    if (!Append(t.headers, "Expect:")) return "out of memory";

    api_.easy_setopt(h, CURLOPT_CURLU, t.url.get());
    api_.easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    api_.easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    api_.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    api_.easy_setopt(h, CURLOPT_ERRORBUFFER, t.errbuf);
    api_.easy_setopt(h, CURLOPT_TIMEOUT, 0L);
    // The connect phase covers the TLS handshake in libcurl, which has no
    // separate handshake limit.
    api_.easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 30L);
    api_.easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    api_.easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!t.ca_file.empty()) api_.easy_setopt(h, CURLOPT_CAINFO, t.ca_file.c_str());
    if (!t.ca_dir.empty()) api_.easy_setopt(h, CURLOPT_CAPATH, t.ca_dir.c_str());
    api_.easy_setopt(h, CURLOPT_PROXY, t.proxy.c_str());
    if (!t.no_proxy.empty()) api_.easy_setopt(h, CURLOPT_NOPROXY, t.no_proxy.c_str());
    api_.easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    api_.easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    api_.easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip");
    api_.easy_setopt(h, CURLOPT_USERAGENT, std::string(kUserAgent).c_str());
    api_.easy_setopt(h, CURLOPT_HTTPHEADER, t.headers.get());
    api_.easy_setopt(h, CURLOPT_HEADERFUNCTION, &OnHeader);
    api_.easy_setopt(h, CURLOPT_HEADERDATA, &ex);
    api_.easy_setopt(h, CURLOPT_WRITEFUNCTION, &OnBody);
    api_.easy_setopt(h, CURLOPT_WRITEDATA, &ex);
    t.watch.emplace(
        Watch{&api_, h, t.scheme == "https", &ex, std::chrono::seconds(request.limits.stall_seconds), std::nullopt});
    t.watch->progress = request.progress;
    api_.easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    api_.easy_setopt(h, CURLOPT_XFERINFODATA, &*t.watch);
    api_.easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    SetMethod(h, request);
    if (request.timeout_ms > 0) api_.easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout_ms));
    if (request.trace != nullptr) {
      api_.easy_setopt(h, CURLOPT_DEBUGFUNCTION, &OnDebug);
      api_.easy_setopt(h, CURLOPT_DEBUGDATA, request.trace);
      api_.easy_setopt(h, CURLOPT_VERBOSE, 1L);
    }
    t.started = Clock::now();
    ex.last_receipt = t.started;
    return "";
  }

  // The result of the finished exchange `t`, which libcurl ended with `rc`.
  SendResult Outcome(Transfer& t, CURLcode rc) {
    SendResult result;
    CURL* h = t.easy.get();
    Exchange& ex = t.ex;
    const Watch& watch = *t.watch;
    const WireRequest& request = t.request;
    if (request.trace != nullptr) request.trace->Figures(Figures(h));
    const std::string malformed = "malformed response from " + t.host + ": ";
    if (rc != CURLE_OK) {
      long os_errno = 0;
      api_.easy_getinfo(h, CURLINFO_OS_ERRNO, &os_errno);
      result.failure = ex.headers_done ? SendFailure::kReadFailed : SendFailure::kNoAnswer;
      if (rc == CURLE_OPERATION_TIMEDOUT && request.timeout_ms > 0 &&
          Clock::now() - t.started >= std::chrono::milliseconds(request.timeout_ms)) {
        result.timed_out = true;
        result.reason = "timed out";
      } else if (watch.timed_out) {
        result.reason = "TLS handshake timeout";
      } else if (watch.stalled) {
        result.reason = "no data received for " + std::to_string(t.request.limits.stall_seconds) + " s";
      } else if (ex.too_large) {
        result.reason = "answer exceeds " + std::to_string(t.max_mib) + " MiB";
      } else if (!ex.malformed.empty()) {
        result.reason = malformed + ex.malformed;
      } else if (ex.out_of_memory) {
        result.reason = "out of memory";
      } else if (rc == CURLE_WEIRD_SERVER_REPLY || rc == CURLE_UNSUPPORTED_PROTOCOL) {
        // libcurl's words for an answer that is not HTTP at all (the
        // protocol of the URL itself was checked before sending).
        result.reason = malformed + (t.errbuf[0] != '\0' ? t.errbuf : api_.easy_strerror(rc));
      } else {
        result.reason = Reason(rc, t.errbuf, static_cast<int>(os_errno), t.host, !t.proxy.empty());
      }
      return result;
    }
    if (!ex.headers_done) {
      // libcurl takes a status line followed by the end of the connection
      // for a whole answer without headers or body.
      result.reason = malformed + "the connection closed inside the header block";
      return result;
    }
    long status = 0;
    api_.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    result.response = Response{static_cast<int>(status),  std::move(ex.headers),     std::move(ex.body), ex.sink_began,
                               std::move(ex.status_line), std::move(ex.header_lines)};
    return result;
  }

  const CurlApi& api() const { return api_; }

 private:
  base::Result<UrlHandle> Parse(const std::string& url) {
    UrlHandle handle(api_.url(), UrlDeleter{&api_});
    if (!handle) return base::Fail("out of memory");
    CURLUcode rc = api_.url_set(handle.get(), CURLUPART_URL, url.c_str(), kUrlFlags);
    if (rc != CURLUE_OK) return base::Fail(api_.url_strerror(rc));
    return handle;
  }

  std::string Part(const CURLU* handle, CURLUPart part, unsigned int flags) {
    char* text = nullptr;
    if (api_.url_get(handle, part, &text, flags) != CURLUE_OK || text == nullptr) return "";
    std::string out(text);
    api_.free(text);
    return out;
  }

  ExchangeFigures Figures(CURL* h) {
    auto get = [&](CURLINFO info) {
      curl_off_t value = 0;
      api_.easy_getinfo(h, info, &value);
      return static_cast<std::int64_t>(value);
    };
    ExchangeFigures figures;
    figures.name_lookup_us = get(CURLINFO_NAMELOOKUP_TIME_T);
    figures.connect_us = get(CURLINFO_CONNECT_TIME_T);
    figures.tls_us = get(CURLINFO_APPCONNECT_TIME_T);
    figures.first_byte_us = get(CURLINFO_STARTTRANSFER_TIME_T);
    figures.total_us = get(CURLINFO_TOTAL_TIME_T);
    figures.sent_bytes = get(CURLINFO_SIZE_UPLOAD_T);
    figures.received_bytes = get(CURLINFO_SIZE_DOWNLOAD_T);
    return figures;
  }

  bool Append(Slist& list, const std::string& line) {
    curl_slist* next = api_.slist_append(list.get(), line.c_str());
    if (next == nullptr) return false;
    list.release();
    list.reset(next);
    return true;
  }

  void SetMethod(CURL* h, const WireRequest& request) {
    const std::string& m = request.method;
    if (m == "HEAD") {
      api_.easy_setopt(h, CURLOPT_NOBODY, 1L);
      return;
    }
    if (request.body) {
      api_.easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
      api_.easy_setopt(h, CURLOPT_POSTFIELDS, request.body->data());
    } else if (m == "POST" || m == "PUT" || m == "PATCH") {
      // These methods announce an empty body with "Content-Length: 0".
      api_.easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
      api_.easy_setopt(h, CURLOPT_POSTFIELDS, "");
    } else {
      api_.easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }
    api_.easy_setopt(h, CURLOPT_CUSTOMREQUEST, m.c_str());
  }

  // The cause of a failed exchange in short words; libcurl's own message
  // where nothing shorter says more.
  std::string Reason(CURLcode rc, const char* errbuf, int os_errno, const std::string& host, bool via_proxy) {
    std::string detail = errbuf[0] != '\0' ? errbuf : api_.easy_strerror(rc);
    std::string os_reason;
    if (os_errno != 0) {
      os_reason = std::strerror(os_errno);
      if (!os_reason.empty()) os_reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(os_reason[0])));
    }
    switch (rc) {
      case CURLE_COULDNT_RESOLVE_HOST:
        return "lookup " + host + ": no such host";
      case CURLE_COULDNT_RESOLVE_PROXY:
        return "proxyconnect: " + detail;
      case CURLE_COULDNT_CONNECT:
        return (via_proxy ? "proxyconnect: " : "") + (os_reason.empty() ? detail : os_reason);
      case CURLE_OPERATION_TIMEDOUT:
        return "timeout: " + detail;
      case CURLE_PEER_FAILED_VERIFICATION:
        return "tls: failed to verify certificate: " + detail;
      case CURLE_SSL_CONNECT_ERROR:
      case CURLE_SSL_CERTPROBLEM:
      case CURLE_SSL_CIPHER:
      case CURLE_SSL_CACERT_BADFILE:
        return "tls: " + detail;
      case CURLE_PARTIAL_FILE:
        return "unexpected EOF: " + detail;
      case CURLE_GOT_NOTHING:
        return "server closed the connection without an answer";
      case CURLE_BAD_CONTENT_ENCODING:
        return "gzip: " + detail;
      case CURLE_RECV_ERROR:
      case CURLE_SEND_ERROR:
        return os_reason.empty() ? detail : os_reason;
      default:
        return detail;
    }
  }

  CurlApi api_;
};

// Many exchanges on one multi handle, whose connection cache they share.
// Over HTTP/2 one connection carries them all side by side, so that a run
// of pages costs one connection and one TLS handshake. A server that
// answers over HTTP/1.x takes one exchange at a time on a connection:
// there the exchanges go out on as many connections as are needed, up to
// kPipelineConnections, each kept open for the exchanges that follow.
class CurlPipeline final : public Pipeline {
 public:
  explicit CurlPipeline(CurlTransport& transport) : transport_(transport), api_(transport.api()) {
    multi_ = api_.multi_init();
    if (multi_ != nullptr) {
      constexpr auto kConnections = static_cast<long>(kPipelineConnections);
      api_.multi_setopt(multi_, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_MULTIPLEX));
      api_.multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, kConnections);
      // libcurl's cache otherwise keeps four idle connections per transfer
      // on the handle, and closes the rest whenever few transfers run.
      api_.multi_setopt(multi_, CURLMOPT_MAXCONNECTS, kConnections);
    }
  }
  ~CurlPipeline() override {
    // Handles leave the multi handle before it goes, and it goes before
    // them (libcurl's order).
    for (auto& [id, entry] : entries_) {
      if (entry->added) api_.multi_remove_handle(multi_, entry->transfer.easy.get());
    }
    if (multi_ != nullptr) api_.multi_cleanup(multi_);
  }
  CurlPipeline(const CurlPipeline&) = delete;
  CurlPipeline& operator=(const CurlPipeline&) = delete;

  std::size_t Start(WireRequest request) override {
    const std::size_t id = next_id_++;
    auto entry = std::make_unique<Entry>(api_, std::move(request));
    entry->request.body_sink = nullptr;
    if (!idle_.empty()) {
      entry->transfer.easy = std::move(idle_.back());
      idle_.pop_back();
    }
    if (multi_ == nullptr) {
      entry->result.reason = "cannot create a libcurl multi handle";
      entry->done = true;
    } else if (std::string why = transport_.SetUp(entry->transfer); !why.empty()) {
      entry->result.reason = std::move(why);
      entry->done = true;
    } else {
      // Until an answer has shown that the server does not multiplex, a
      // request waits for the connection being set up instead of opening
      // another. libcurl learns it too, but forgets it with the server's
      // last connection: one that closes each connection after its answer
      // would then see one request at a time.
      if (!serial_) api_.easy_setopt(entry->transfer.easy.get(), CURLOPT_PIPEWAIT, 1L);
      api_.easy_setopt(entry->transfer.easy.get(), CURLOPT_PRIVATE, reinterpret_cast<char*>(entry.get()));
      if (api_.multi_add_handle(multi_, entry->transfer.easy.get()) != CURLM_OK) {
        entry->result.reason = "out of memory";
        entry->done = true;
      } else {
        entry->added = true;
      }
    }
    entries_.emplace(id, std::move(entry));
    // Sends the request now rather than at the next Wait, so that it is on
    // its way while the caller works through earlier answers. A failure
    // shows again at the Wait.
    if (multi_ != nullptr) Drive();
    return id;
  }

  SendResult Wait(std::size_t id) override {
    auto found = entries_.find(id);
    if (found == entries_.end()) {
      SendResult unknown;
      unknown.reason = "no such request";
      return unknown;
    }
    Entry& entry = *found->second;
    // libcurl 7.x may leave answer bytes of one HTTP/2 stream buffered
    // while it serves another, where poll cannot see them: after a round
    // that received anything, it is driven again at once, and it blocks
    // only once a round received nothing.
    bool moved = true;
    while (!entry.done) {
      const Clock::time_point round = Clock::now();
      const std::size_t finished_before = finished_;
      bool ok = moved || api_.multi_poll(multi_, nullptr, 0, 1000, nullptr) == CURLM_OK;
      ok = ok && Drive();
      if (!ok) {
        entry.result.reason = "libcurl failed to drive the transfers";
        entry.done = true;
        break;
      }
      moved = finished_ != finished_before;
      for (const auto& [other, e] : entries_) moved = moved || (!e->done && e->transfer.ex.last_receipt >= round);
    }
    SendResult result = std::move(entry.result);
    if (entry.added) api_.multi_remove_handle(multi_, entry.transfer.easy.get());
    // The handle serves a later exchange: making one anew costs more than
    // resetting its options. The reset also lets go of this exchange's
    // header list and URL, which go with the entry.
    if (entry.transfer.easy && idle_.size() < kPipelineConnections) {
      api_.easy_reset(entry.transfer.easy.get());
      idle_.push_back(std::move(entry.transfer.easy));
    }
    entries_.erase(found);
    return result;
  }

 private:
  struct Entry {
    Entry(const CurlApi& api, WireRequest req) : request(std::move(req)), transfer(api, request) {}
    WireRequest request;
    CurlTransport::Transfer transfer;
    bool added = false;
    bool done = false;
    SendResult result;
  };

  // One round of libcurl's work on every transfer; the transfers it
  // finished get their outcome. False when libcurl fails.
  bool Drive() {
    int running = 0;
    const CURLMcode mc = api_.multi_perform(multi_, &running);
    int queued = 0;
    while (CURLMsg* msg = api_.multi_info_read(multi_, &queued)) {
      if (msg->msg != CURLMSG_DONE) continue;
      char* user = nullptr;
      api_.easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &user);
      auto* finished = reinterpret_cast<Entry*>(user);
      const CURLcode rc = msg->data.result;
      long version = CURL_HTTP_VERSION_NONE;
      api_.easy_getinfo(msg->easy_handle, CURLINFO_HTTP_VERSION, &version);
      if (version == CURL_HTTP_VERSION_1_0 || version == CURL_HTTP_VERSION_1_1) serial_ = true;
      api_.multi_remove_handle(multi_, msg->easy_handle);
      finished->added = false;
      finished->result = transport_.Outcome(finished->transfer, rc);
      finished->done = true;
      ++finished_;
    }
    return mc == CURLM_OK;
  }

  CurlTransport& transport_;
  const CurlApi& api_;
  CURLM* multi_ = nullptr;
  std::size_t finished_ = 0;  // transfers Drive has seen finish
  bool serial_ = false;       // an answer came over HTTP/1.x
  std::size_t next_id_ = 0;
  std::vector<EasyHandle> idle_;  // handles of finished exchanges, their options reset
  std::map<std::size_t, std::unique_ptr<Entry>> entries_;
};

std::unique_ptr<Pipeline> CurlTransport::OpenPipeline() { return std::make_unique<CurlPipeline>(*this); }

}  // namespace

base::Result<std::unique_ptr<Transport>> NewCurlTransport() {
  auto api = LoadCurl();
  if (!api) return base::Fail(api.error());
  if (CURLcode rc = api->global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK) {
    return base::Fail(std::string("cannot initialise libcurl: ") + api->easy_strerror(rc));
  }
  return std::unique_ptr<Transport>(std::make_unique<CurlTransport>(*api));
}

}  // namespace http
