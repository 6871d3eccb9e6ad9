/*
 * Turns one HTTP exchange into trace lines that are masked before they reach the writer. Sent
 * splits an outgoing block into lines, and Received takes one line at a time; both go through
 * HeaderLine, which handles a start line as a possible URL with a query and any other line as a
 * header. Both routes hide values through MaskSecret, and control characters are made visible
 * last, on the finished text. The trace keeps no state between calls beyond its reference to the
 * writer, which must outlive it.
 */
#include "http/trace.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

#include "base/text.hpp"
#include "http/headers.hpp"

namespace http {
namespace {

// Microseconds as seconds with millisecond digits ("0.012 s").
std::string Seconds(std::int64_t us) {
  char text[32];
  // Integer division cuts instead of rounding: 12345 us gives 0 and 12, so "0.012 s", and 1999999
  // us gives "1.999 s". The casts match %lld whatever type std::int64_t is on the platform.
  std::snprintf(text, sizeof text, "%lld.%03lld s", static_cast<long long>(us / 1000000),
                static_cast<long long>((us % 1000000) / 1000));
  return text;
}

}  // namespace

bool IsSecretHeader(std::string_view name) {
  for (std::string_view secret : {"X-Api-Key", "Authorization", "Proxy-Authorization", "Cookie", "Set-Cookie"}) {
    if (EqualFold(name, secret)) return true;
  }
  return false;
}

std::string MaskSecret(std::string_view value) {
  std::string prefix;
  // "Bearer <token>", "Basic <credentials>": the scheme is no secret.
  if (const std::size_t space = value.find(' ');
      space != std::string_view::npos && space > 0 && IsToken(value.substr(0, space))) {
    prefix = std::string(value.substr(0, space + 1));
    value.remove_prefix(space + 1);
  }
  // The length counts only what follows the scheme word: "Bearer " plus 16 characters still shows
  // the last four, plus 15 shows none.
  if (value.size() < 16) return prefix + "****";
  // Only ASCII is shown, so that no character is cut in half.
  std::string tail(value.substr(value.size() - 4));
  for (char c : tail) {
    if (static_cast<unsigned char>(c) >= 0x80 || static_cast<unsigned char>(c) < 0x20) return prefix + "****";
  }
  return prefix + "****" + tail;
}

bool IsSecretQueryName(std::string_view name) {
  // The name's letters and digits in lower case: "api-key", "api_key" and
  // "apiKey" all read "apikey".
  std::string folded;
  folded.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    // Percent-encoded bytes are read as what they stand for.
    if (c == '%' && i + 2 < name.size() && std::isxdigit(static_cast<unsigned char>(name[i + 1])) != 0 &&
        std::isxdigit(static_cast<unsigned char>(name[i + 2])) != 0) {
      // Setting bit 0x20 folds A-F onto a-f, so "%5F" gives 5 * 16 + 15 = 95, an underscore, which
      // is then dropped like any separator.
      auto digit = [](char h) { return h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10; };
      c = static_cast<char>(digit(name[i + 1]) * 16 + digit(name[i + 2]));
      i += 2;
    }
    if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
      folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  auto ends_with = [&folded](std::string_view end) {
    return folded.size() >= end.size() && folded.compare(folded.size() - end.size(), end.size(), end) == 0;
  };
  // Any token, secret or password; a key only of the kinds that open
  // doors: "lookup_key" or "sort_key" name records, not credentials.
  for (std::string_view end : {"token", "secret", "password", "passwd", "credential", "credentials", "signature",
                               "apikey", "accesskey", "secretkey", "privatekey", "authkey", "appkey", "clientkey",
                               "sessionkey", "licensekey"}) {
    if (ends_with(end)) return true;
  }
  // A bare "key" must match whole; as an ending it would also catch "lookup_key", folded to
  // "lookupkey".
  return folded == "key";
}

std::string MaskQuerySecrets(std::string_view url) {
  const std::size_t query = url.find('?');
  if (query == std::string_view::npos) return std::string(url);
  // When nothing ends the query, find_first_of returns npos and min turns it into the text's size.
  const std::size_t end = std::min(url.find_first_of("# ", query), url.size());
  std::string out(url.substr(0, query + 1));
  std::size_t at = query + 1;
  // The bound is inclusive so that an empty last pair, as after a trailing "&", gets its turn; the
  // step past `end` then stops the loop.
  while (at <= end) {
    // Clamped to `end`, since the next "&" may lie in the fragment.
    const std::size_t next = std::min(url.find('&', at), end);
    const std::string_view pair = url.substr(at, next - at);
    const std::size_t eq = pair.find('=');
    // An empty value stays as written: "key=" gains no asterisks. "GET /p?key=abc&x=1 HTTP/1.1"
    // becomes "GET /p?key=****&x=1 HTTP/1.1".
    if (eq != std::string_view::npos && eq + 1 < pair.size() && IsSecretQueryName(pair.substr(0, eq))) {
      out.append(pair.substr(0, eq + 1));
      out += MaskSecret(pair.substr(eq + 1));
    } else {
      out.append(pair);
    }
    if (next < end) out += '&';
    at = next + 1;
  }
  out.append(url.substr(end));
  return out;
}

std::string MaskedHeaderLine(std::string_view name, std::string_view value) {
  const std::string shown = IsSecretHeader(name) ? MaskSecret(value) : std::string(value);
  // Masking comes first, so its length test and last four bytes are those of the raw value, not of
  // its visible form.
  return base::ShowControls(std::string(name) + ": " + shown);
}

void Trace::Note(std::string_view text) { out_.Write("* " + base::ShowControls(text) + "\n"); }

void Trace::HeaderLine(std::string_view prefix, std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  const std::size_t colon = line.find(':');
  // The request and status lines hold no colon before their first space.
  if (colon == std::string_view::npos || line.find(' ') < colon) {
    out_.Write(std::string(prefix) + base::ShowControls(MaskQuerySecrets(line)) + "\n");
    return;
  }
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  out_.Write(std::string(prefix) + MaskedHeaderLine(line.substr(0, colon), value) + "\n");
}

void Trace::Sent(std::string_view block) {
  while (!block.empty()) {
    std::size_t end = block.find('\n');
    std::string_view line = block.substr(0, end == std::string_view::npos ? block.size() : end);
    HeaderLine("> ", line);
    // Steps over the line feed too, so each pass shortens the block; a last line without one takes
    // the rest.
    block.remove_prefix(end == std::string_view::npos ? block.size() : end + 1);
  }
}

void Trace::Received(std::string_view line) { HeaderLine("< ", line); }

void Trace::Figures(const ExchangeFigures& figures) {
  Note("body bytes: " + std::to_string(figures.sent_bytes) + " sent, " + std::to_string(figures.received_bytes) +
       " received");
  // An exchange without TLS prints "TLS 0.000 s", as its figure stays 0.
  Note("times: name lookup " + Seconds(figures.name_lookup_us) + ", connect " + Seconds(figures.connect_us) + ", TLS " +
       Seconds(figures.tls_us) + ", first byte " + Seconds(figures.first_byte_us) + ", total " +
       Seconds(figures.total_us));
}

}  // namespace http
