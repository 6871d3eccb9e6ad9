#include "handlers/dry_run.hpp"

#include "base/text.hpp"
#include "handlers/request.hpp"
#include "http/request.hpp"
#include "http/trace.hpp"
#include "json/decode.hpp"
#include "json/write.hpp"

namespace handlers {

bool DryRunRequested(const cli::Command& cmd) {
  const cli::Flag* flag = cmd.LookupFlag("dry-run");
  return flag != nullptr && flag->kind() == cli::FlagKind::kBool && flag->bool_value();
}

base::Status PrintDryRun(const cli::Command& cmd, const config::Config& cfg, const std::string& method,
                         const std::string& path, const std::string& body, std::vector<http::Header> header_params) {
  auto call = MakeAPICall(cfg, method, path, body, std::move(header_params));
  if (!call) return base::Fail(call.error());
  call->credential = CredentialFor(cmd, cfg);
  // libcurl parses the URLs, as for a real request; it connects nowhere.
  auto transport = http::NewCurlTransport();
  if (!transport) return base::Fail("request failed: " + transport.error().message);
  auto request = http::FirstRequest(**transport, *call);
  if (!request) return base::Fail(request.error());

  base::IOStreams& io = cmd.io();
  auto shown = [&io](const std::string& text) { return io.stdout_is_tty ? base::ShowControls(text) : text; };
  std::string head = request->method + " " + shown(http::RedactPassword(request->url)) + "\n";
  for (const http::Header& h : request->headers.entries()) head += http::MaskedHeaderLine(h.name, h.value) + "\n";
  head += "User-Agent: " + std::string(http::kUserAgent) + "\n";
  io.out.Write(head);
  if (!request->body) return base::Ok();
  io.out.Write("\n");
  if (auto value = json::Decode(*request->body)) {
    io.out.Write(json::IndentedString(*value));
  } else {
    io.out.Write(shown(*request->body));
  }
  io.out.Write("\n");
  return base::Ok();
}

}  // namespace handlers
