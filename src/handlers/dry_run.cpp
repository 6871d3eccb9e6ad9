/*
 * Prints the request a command would make without sending it. The call comes from the same
 * Exchange::Open and MakeCall that a real request uses, http::FirstRequest turns it into its wire
 * form, and the head is written before the body.
 */
#include "handlers/dry_run.hpp"

#include "base/text.hpp"
#include "http/request.hpp"
#include "http/trace.hpp"
#include "json/decode.hpp"
#include "json/write.hpp"

namespace handlers {

base::Status PrintDryRun(Session& session, const RequestOptions& options, const APIRequest& request) {
  // The transport parses the URLs, as for a real request; it connects nowhere.
  Exchange exchange(session, options.agent(), options.api_key, RetryPolicy{});
  TESSARO_TRY(exchange.Open(/*renew=*/false));
  // A copy, since `request` is const; the sink is for an answer, and none arrives here.
  APIRequest shown_request = request;
  shown_request.sink = nullptr;
  http::Call call = exchange.MakeCall(shown_request);
  call.trace = nullptr;
  call.progress = nullptr;
  auto wire = http::FirstRequest(exchange.transport(), call);
  if (!wire) return base::Fail(wire.error());

  base::IOStreams& io = session.io();
  // Control characters are made visible only on a terminal; piped output keeps the text as it is.
  auto shown = [&io](const std::string& text) { return io.stdout_is_tty ? base::ShowControls(text) : text; };
  std::string head = wire->method + " " + shown(http::RedactPassword(wire->url)) + "\n";
  for (const http::Header& h : wire->headers.entries()) head += http::MaskedHeaderLine(h.name, h.value) + "\n";
  head += "User-Agent: " + std::string(http::kUserAgent) + "\n";
  io.out.Write(head);
  if (!wire->body) return base::Ok();
  io.out.Write("\n");
  // A body that does not decode as JSON is no error: it is written unindented.
  if (auto value = json::Decode(*wire->body)) {
    io.out.Write(json::IndentedString(*value));
  } else {
    io.out.Write(shown(*wire->body));
  }
  io.out.Write("\n");
  return base::Ok();
}

}  // namespace handlers
