// The request trace TESSARO_DEBUG=1 turns on: what went out and what came
// back, in the style of `curl -v`, with every secret masked.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/streams.hpp"

namespace http {

// Whether a header named `name` carries a secret: X-Api-Key,
// Authorization, Proxy-Authorization, Cookie and Set-Cookie.
bool IsSecretHeader(std::string_view name);

// A secret for a trace or a dry run: "****" followed by its last 4 bytes
// when it is at least 16 bytes long, "****" alone otherwise, so that at
// most the last 4 characters are ever shown. An Authorization value keeps
// its scheme word ("Bearer ****wxyz").
std::string MaskSecret(std::string_view value);

// Whether a query parameter named `name` (as written in a URL, so maybe
// percent-encoded) looks like it carries a credential. Read in lower case
// without separators ("api-key", "api_key" and "apiKey" all read
// "apikey"), it is "key" or ends in "token", "secret", "password",
// "passwd", "credential(s)", "signature", or in one of the keys that open
// doors ("apikey", "accesskey", "secretkey", "privatekey", "authkey",
// "appkey", "clientkey", "sessionkey", "licensekey"); "lookup_key" is no
// credential.
bool IsSecretQueryName(std::string_view name);

// `url` (or a request line, "GET /path?query HTTP/1.1") with the value of
// each query parameter that IsSecretQueryName picks masked as MaskSecret
// masks it. The query ends at "#" or a space.
std::string MaskQuerySecrets(std::string_view url);

// One "Name: value" header line with the value masked when the header
// carries a secret; control characters are shown, not written.
std::string MaskedHeaderLine(std::string_view name, std::string_view value);

// How long the phases of one exchange took, in microseconds from its start,
// and the body bytes that went each way, as libcurl reports them.
struct ExchangeFigures {
  std::int64_t name_lookup_us = 0;
  std::int64_t connect_us = 0;
  std::int64_t tls_us = 0;  // 0 without TLS
  std::int64_t first_byte_us = 0;
  std::int64_t total_us = 0;
  std::int64_t sent_bytes = 0;
  std::int64_t received_bytes = 0;
};

// Writes the trace lines to `out`: "* " for the program's notes, "> " for
// the header lines sent, "< " for the header lines received.
class Trace {
 public:
  explicit Trace(base::Writer& out) : out_(out) {}

  // A note of the program's own; the text must hold no secret.
  void Note(std::string_view text);
  // The header block as it went out (request line first, lines ended by
  // CR LF, an empty line last).
  void Sent(std::string_view block);
  // One header line as it came in (the status line, a header, or the empty
  // line that ends the block).
  void Received(std::string_view line);
  // The sizes and timings of an exchange that has ended.
  void Figures(const ExchangeFigures& figures);

 private:
  void HeaderLine(std::string_view prefix, std::string_view line);
  base::Writer& out_;
};

}  // namespace http
