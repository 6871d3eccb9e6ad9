#include "cmd/api.hpp"

#include <string>

#include "base/text.hpp"
#include "config/config.hpp"
#include "handlers/body_input.hpp"
#include "handlers/dry_run.hpp"
#include "handlers/generic.hpp"
#include "handlers/request.hpp"
#include "http/request.hpp"
#include "json/decode.hpp"
#include "json/write.hpp"
#include "output/format.hpp"
#include "output/printers.hpp"

namespace cmd {

namespace {

constexpr const char* kAPILong =
    "Make authenticated HTTP requests to any Tessaro API endpoint.\n"
    "This is an escape hatch for endpoints not exposed as named CLI commands.";

constexpr const char* kAPIExample =
    "  # GET request\n"
    "  tessaro api GET /v2/customers\n"
    "\n"
    "  # POST request with JSON body\n"
    "  tessaro api POST /v2/invoices -d '{\"customerId\":\"cus_xxx\",\"amount\":5000}'\n"
    "\n"
    "  # DELETE request\n"
    "  tessaro api DELETE /v2/webhook-endpoints/we_xxx\n"
    "\n"
    "  # Agent mode \u2014 raw JSON passthrough\n"
    "  tessaro api GET /v2/customers --agent";

// Writes the answer the way the raw command shows it: an object (or the
// literal null) as indented JSON, anything else as received. On a terminal
// the server's control characters are shown rather than obeyed.
void PrintAnswer(const std::string& body, base::Writer& out, bool terminal) {
  auto value = json::Decode(body);
  if (value && (value->is_object() || value->is_null())) {
    if (value->is_null()) {
      out.Write("null");
    } else if (terminal) {
      output::C1EscapingWriter escaping(out);
      json::WriteIndented(*value, escaping);
    } else {
      json::WriteIndented(*value, out);
    }
  } else {
    if (terminal) {
      out.Write(base::ShowControls(body));
    } else {
      out.Write(body);
    }
  }
  out.Write("\n");
}

bool IncludeRequested(const cli::Command& cmd) {
  const cli::Flag* flag = cmd.Flags().Lookup("include");
  return flag != nullptr && flag->kind() == cli::FlagKind::kBool && flag->bool_value();
}

// The status line and the header lines as received, then an empty line,
// as `curl -i` shows them before the body. On a terminal the server's
// control characters are shown rather than obeyed.
void PrintHead(const http::Response& response, base::Writer& out, bool terminal) {
  auto line = [terminal](const std::string& text) { return (terminal ? base::ShowControls(text) : text) + "\n"; };
  std::string head = line(response.status_line);
  for (const http::Header& h : response.header_lines) head += line(h.name + ": " + h.value);
  out.Write(head + "\n");
}

base::Status RunAPI(cli::Command& cmd, const cli::Args& args) {
  const std::string method = http::UpperMethod(args[0]);
  const std::string& path = args[1];
  // Anything else would run into the base URL: "@host/x" names another
  // host, "x" another host name.
  if (!path.starts_with("/")) {
    return base::Fail("invalid path \"" + base::ShowControls(path) + "\": it must begin with \"/\"");
  }
  const bool agent = handlers::ReadGlobalOptions(cmd).agent;
  const config::Config cfg = config::Load();
  std::string body;
  if (const cli::Flag* data = cmd.Flags().Lookup("data")) {
    auto read = handlers::ReadBodyValue(data->string_value(), cmd.io().in);
    if (!read) return base::Fail(read.error());
    body = std::move(*read);
  }
  if (handlers::DryRunRequested(cmd)) return handlers::PrintDryRun(cmd, cfg, method, path, body);
  const bool include = IncludeRequested(cmd);

  // In agent mode the body goes to standard output while it arrives,
  // unless the head has to come first.
  base::Writer& out = cmd.io().out;
  handlers::CopyingSink copy(out);
  auto response = handlers::SendAPIRequest(cmd, cfg, method, path, body, {}, agent && !include ? &copy : nullptr);
  // A failed write of the copy ended the transfer; the entry point reports
  // the write error itself.
  if (!response) return base::Fail(copy.failed() ? base::SilentError() : response.error());
  if (include) PrintHead(*response, out, cmd.io().stdout_is_tty);
  if (response->body_in_sink) {
    copy.Finish();
  } else if (agent) {
    output::PrintRaw(response->body, out);
  } else {
    PrintAnswer(response->body, out, cmd.io().stdout_is_tty);
  }
  if (response->status >= 400) {
    if (agent) {
      return handlers::ReportAgentFailure(response->status, response->body_in_sink ? copy.kept() : response->body,
                                          cmd.io().err);
    }
    return base::Fail("HTTP " + std::to_string(response->status));
  }
  return base::Ok();
}

}  // namespace

std::unique_ptr<cli::Command> newAPICmd() {
  auto cmd = std::make_unique<cli::Command>("api [method] [path]");
  cmd->SetShort("Make raw API requests").SetLong(kAPILong).SetExample(kAPIExample);
  cmd->SetArgCheck(cli::ExactArgs(2));
  cmd->Flags().String("data", 'd', "", "Request body (JSON string)");
  cmd->Flags().Bool("dry-run", '\0', false, "Print the request instead of sending it");
  cmd->Flags().Bool("include", 'i', false, "Print the response status line and headers before the body");
  cmd->SetAction(RunAPI);
  return cmd;
}

}  // namespace cmd
