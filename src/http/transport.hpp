// The seam between the request routine and the network: one exchange of a
// request and an answer, and the URL parsing that decides where it goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "http/headers.hpp"
#include "http/trace.hpp"

namespace http {

// Where a URL leads: scheme and host in lower case, and the port with the
// scheme's default filled in.
struct Origin {
  std::string scheme;
  std::string host;
  int port = 0;

  bool operator==(const Origin&) const = default;
};

// What one exchange may take: answers are cut off beyond these instead of
// filling memory or waiting forever.
struct Limits {
  // The decoded bytes (after gzip) of an answer body held in memory, in MiB.
  std::size_t max_answer_mib = 1024;
  // The seconds without a byte received after which the exchange ends.
  long stall_seconds = 300;
  // The seconds a whole request may take, redirects included; 0: no limit.
  long timeout_seconds = 0;
};

// Takes the body of a final answer in place of Response::body, piece by
// piece while it arrives, so that work on a large body can begin before its
// last byte is in. A redirect that is followed is no final answer.
class BodySink {
 public:
  virtual ~BodySink() = default;
  // Whether the sink takes the body of an answer with this status; by
  // default the successful ones (200 to 299).
  virtual bool Takes(int status) const { return status >= 200 && status < 300; }
  // Whether the sink holds what it takes in memory, so that the answer
  // size limit applies to it.
  virtual bool Holds() const { return true; }
  // The body begins; `length` is its announced size, or -1 when unknown.
  // Called once, before the first Append.
  virtual void Begin(std::int64_t length) = 0;
  // The next bytes of the body. Returns false when they cannot be kept,
  // which fails the exchange with "out of memory".
  virtual bool Append(std::string_view data) = 0;
};

// Told how an exchange moves along while it runs: often while bytes
// arrive, and about once a second while none do, so that whoever shows
// progress also gets to run while the program waits.
class ProgressHook {
 public:
  virtual ~ProgressHook() = default;
  // The body bytes of the current answer received so far, as they come
  // over the wire (compressed with gzip), and its announced length in the
  // same bytes, or 0 when unknown.
  virtual void Transferred(std::int64_t received, std::int64_t expected) = 0;
};

// One request exactly as it goes out.
struct WireRequest {
  std::string method;
  std::string url;
  Headers headers;
  std::optional<std::string> body;  // nullopt: no body at all
  BodySink* body_sink = nullptr;    // takes a final answer's body (see BodySink::Takes)
  Limits limits = {};
  // The milliseconds this exchange may take at most; 0: no limit.
  std::int64_t timeout_ms = 0;
  Trace* trace = nullptr;            // writes what goes out and comes back, when set
  ProgressHook* progress = nullptr;  // told how the exchange moves along, when set
};

// One answer: status, headers and the whole (decoded) body.
struct Response {
  int status = 0;
  Headers headers;
  std::string body;
  bool body_in_sink = false;  // the body went to the request's sink; `body` is empty
  // The status line and every header line as received, in order.
  std::string status_line;
  std::vector<Header> header_lines;
};

// Whether an answer of this status is a redirect, followed when it names a
// Location.
inline bool IsRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// How an exchange ended when it did not yield a whole answer.
enum class SendFailure {
  kNoAnswer,    // nothing usable arrived: name resolution, connection, TLS, proxy
  kReadFailed,  // the status line and headers arrived, the body did not
};

// The outcome of Transport::Send: a response, or a failure with its reason
// in the program's own words ("connection refused").
struct SendResult {
  std::optional<Response> response;
  SendFailure failure = SendFailure::kNoAnswer;
  std::string reason;
  bool timed_out = false;  // the exchange's timeout_ms ran out
};

// Connections a pipeline keeps to its server at most: what browsers allow
// one host over HTTP/1.1, where each connection carries one exchange at a
// time.
inline constexpr std::size_t kPipelineConnections = 6;

// Exchanges that run side by side over the connections one pipeline keeps:
// Start hands a request over and returns at once, Wait returns the outcome
// of one started request, moving all the others on while it waits. A
// request started and never waited for is abandoned with the pipeline.
// Over HTTP/2 the exchanges share one connection; a server over HTTP/1.x
// gets up to kPipelineConnections, each kept for the exchanges after.
class Pipeline {
 public:
  virtual ~Pipeline() = default;
  // Starts `request` (its body_sink is not used: the body comes back in
  // the Response). Returns the number Wait takes.
  virtual std::size_t Start(WireRequest request) = 0;
  // The outcome of the request `id` was returned for; once per id.
  virtual SendResult Wait(std::size_t id) = 0;
};

// Sends requests and parses URLs the same way, so that the origin checked
// before sending is the one the request really goes to.
class Transport {
 public:
  virtual ~Transport() = default;
  // Parses an absolute URL. The error message is the parser's reason.
  virtual base::Result<Origin> ParseOrigin(const std::string& url) = 0;
  // Resolves a Location value against the URL of the request it answered;
  // the result is an absolute URL. The error message is the parser's reason.
  virtual base::Result<std::string> Resolve(const std::string& base, const std::string& reference) = 0;
  // Sends one request, follows no redirect, reads the whole answer.
  virtual SendResult Send(const WireRequest& request) = 0;
  // A pipeline for many requests to one server. This one sends each
  // request through Send when it is waited for, one after the other; the
  // libcurl transport's carries them side by side (see CurlPipeline).
  virtual std::unique_ptr<Pipeline> OpenPipeline();
};

// The libcurl transport. libcurl is loaded here, on first use, so that
// commands which send nothing never pay for loading it. Fails with the
// loader's reason when the library cannot be loaded.
base::Result<std::unique_ptr<Transport>> NewCurlTransport();

}  // namespace http
