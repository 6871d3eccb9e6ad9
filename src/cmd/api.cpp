#include "cmd/api.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cmd/api_description.hpp"
#include "handlers/paginate.hpp"
#include "openapi/document.hpp"
#include "vandra/vandra.hpp"

#include "base/text.hpp"
#include "cli/errors.hpp"
#include "cmd/request_options.hpp"
#include "config/config.hpp"
#include "handlers/body_input.hpp"
#include "handlers/dry_run.hpp"
#include "handlers/exchange.hpp"
#include "handlers/filter.hpp"
#include "handlers/filter_sink.hpp"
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
    "  tessaro api GET /v2/customers --agent\n"
    "\n"
    "  # An extra request header, and the answer as CSV\n"
    "  tessaro api GET /v2/customers -H 'Tessaro-Account: acct_xxx' -o csv";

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

// Whether --json, --table or --output chose how the answer is printed.
bool FormatGiven(const handlers::RequestOptions& options) {
  return options.output.json || options.output.table || options.output.output_given;
}

// The headers --header gives, checked: "Name: value" with a name of token
// characters and a value without line breaks. The credential headers and
// Host are refused: the credential comes from the configuration, and the
// host from the base URL.
base::Status CheckHeaders(const std::vector<http::Header>& headers, const std::vector<std::string>& given,
                          std::vector<http::Header>& checked) {
  auto is_token = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
  };
  for (std::size_t i = 0; i < headers.size(); ++i) {
    const std::string shown = "--header \"" + base::ShowControlsInLine(given[i]) + "\"";
    http::Header header = headers[i];
    if (given[i].find(':') == std::string::npos || header.name.empty() ||
        !std::all_of(header.name.begin(), header.name.end(), is_token)) {
      return base::Fail("invalid " + shown + ": want \"Name: value\"");
    }
    const std::size_t start = header.value.find_first_not_of(" \t");
    header.value = start == std::string::npos ? std::string() : header.value.substr(start);
    while (!header.value.empty() && (header.value.back() == ' ' || header.value.back() == '\t'))
      header.value.pop_back();
    if (header.value.find_first_of("\r\n") != std::string::npos || header.value.find('\0') != std::string::npos) {
      return base::Fail("invalid " + shown + ": a header value cannot hold a line break");
    }
    for (std::string_view refused : {"X-Api-Key", "Authorization", "Host"}) {
      if (http::EqualFold(header.name, refused)) {
        return base::Fail("invalid " + shown + ": " + std::string(refused) +
                          " cannot be set; the credential comes from the configuration (tessaro auth login, "
                          "TESSARO_API_KEY or --api-key) and the host from the base URL");
      }
    }
    checked.push_back(std::move(header));
  }
  return base::Ok();
}

// Whether a whole number from 0 is all of `text`.
std::optional<std::int64_t> QueryNumber(const std::string& text) {
  if (text.empty() || text.size() > 15) return std::nullopt;
  std::int64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

// GET PATH --paginate: PATH (without its query) must be a list operation
// of the built-in description that pages; the query it carries is sent
// with every page, its paging parameters giving the page size and the
// starting point.
base::Status RunPagedAPI(handlers::Session& session, const handlers::RequestOptions& options, const std::string& method,
                         const std::string& path, jq::Filter* filter) {
  const std::size_t mark = path.find('?');
  const std::string route = path.substr(0, mark);
  const std::string query = mark == std::string::npos ? std::string() : path.substr(mark + 1);
  auto refuse = [&](const std::string& why) {
    return base::Fail("--paginate: " + method + " " + base::ShowControls(route) + " " + why);
  };
  if (method != "GET") return refuse("is not a list: only GET requests page");
  auto doc = openapi::LoadV3(EmbeddedAPIDescription(), kEmbeddedPadding);
  if (!doc) return base::Fail(doc.error());
  std::optional<vandra::PagingMeta> paging;
  for (const openapi::PathItem& item : doc->paths) {
    if (item.path != route) continue;
    for (const openapi::Operation& op : item.operations) {
      if (op.method != "get") continue;
      auto found = vandra::ReadPaging(op);
      if (!found) return base::Fail(found.error());
      paging = *found;
    }
  }
  if (!paging) return refuse("is not a list operation that pages");

  handlers::PagedRequest request;
  request.path = route;
  request.paging = *paging;
  request.page_size = paging->page_size;
  const std::vector<std::string_view> params = vandra::PagingParams(paging->style);
  std::size_t at = 0;
  while (at < query.size()) {
    std::size_t end = query.find('&', at);
    if (end == std::string::npos) end = query.size();
    const std::string part = query.substr(at, end - at);
    at = end + 1;
    if (part.empty()) continue;
    const std::size_t eq = part.find('=');
    handlers::QueryPart qp{part.substr(0, eq), eq == std::string::npos ? std::string() : part.substr(eq + 1)};
    const std::string name = handlers::QueryUnescape(qp.name);
    const std::string value = handlers::QueryUnescape(qp.value);
    if (name == params[0] || (name == params[1] && paging->style != vandra::PagingStyle::kCursor)) {
      auto number = QueryNumber(value);
      if (!number || (name == params[0] && *number == 0)) {
        return base::Fail("--paginate: " + name + " must be a whole number" + (name == params[0] ? " from 1" : "") +
                          ", not \"" + base::ShowControls(value) + "\"");
      }
      (name == params[0] ? request.page_size : request.start_number) = *number;
    } else if (name == params[1]) {
      request.start_after = value;
    }
    request.query.push_back(std::move(qp));
  }
  request.max_items = options.max_items;
  request.header_params = options.headers;
  request.options = options.output;
  const config::Config& cfg = session.Config();
  request.filter = filter;
  request.default_output = [&cfg] { return cfg.settings.default_output; };
  if (request.options.agent) {
    request.form = output::RecordForm::kAgent;
  } else if (FormatGiven(options)) {
    request.form = output::FormOf(
        output::FormatOf(output::ResolveFormat(request.options, session.io().stdout_is_tty, request.default_output)));
  } else {
    request.form = output::RecordForm::kRaw;
  }
  return handlers::Paginate(session, options, request);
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

base::Status RunAPI(handlers::Session& session, cli::Command& cmd, const cli::Args& args) {
  const std::string method = http::UpperMethod(args[0]);
  const std::string& path = args[1];
  // Anything else would run into the base URL: "@host/x" names another
  // host, "x" another host name.
  if (!path.starts_with("/")) {
    return base::Fail("invalid path \"" + base::ShowControls(path) + "\": it must begin with \"/\"");
  }
  handlers::RequestOptions options = ReadRequestOptions(cmd);
  std::vector<http::Header> headers;
  const cli::Flag* header_flag = cmd.Flags().Lookup("header");
  TESSARO_TRY(CheckHeaders(options.headers, header_flag->list_value(), headers));
  options.headers = std::move(headers);
  const bool agent = options.agent();
  // A filter is compiled before anything is sent.
  auto filter = handlers::CompileFilter(options.jq);
  if (!filter) return base::Fail(filter.error());
  if (!options.paginate && options.max_items_given) return base::Fail("--max-items needs --paginate");
  // A dry run of a paged request prints its first page's request.
  if (options.paginate) {
    if (options.include) return base::Fail(cli::ExclusiveFlagsError("include paginate", {"include", "paginate"}));
    return RunPagedAPI(session, options, method, path, *filter ? &**filter : nullptr);
  }
  handlers::APIRequest request;
  request.method = method;
  request.target = path;
  request.headers = options.headers;
  if (options.data) {
    auto max_bytes = handlers::MaxBodyBytes(session);
    if (!max_bytes) return base::Fail(max_bytes.error());
    auto read = handlers::ReadBodyValue(*options.data, session.io().in, *max_bytes);
    if (!read) return base::Fail(read.error());
    request.body = std::move(*read);
  }
  if (options.dry_run) return handlers::PrintDryRun(session, options, request);
  const bool include = options.include;

  // In agent mode the body goes to standard output while it arrives,
  // unless the head has to come first.
  base::IOStreams& io = session.io();
  base::Writer& out = io.out;
  handlers::CopyingSink copy(out);
  // A filter reads a successful answer while it arrives.
  std::optional<handlers::FilterSink> filter_sink;
  if (*filter) {
    request.sink = &filter_sink.emplace((*filter)->Reader());
  } else if (agent && !include) {
    request.sink = &copy;
  }
  handlers::Exchange exchange(session, agent, options.api_key, handlers::RetryPolicy{});
  TESSARO_TRY(exchange.Open());
  auto response = exchange.Send(request);
  // A failed write of the copy ended the transfer; the entry point reports
  // the write error itself.
  if (!response) return base::Fail(copy.failed() ? base::SilentError() : response.error());
  if (include) PrintHead(*response, out, io.stdout_is_tty);
  const config::Config& cfg = session.Config();
  auto default_output = [&cfg] { return cfg.settings.default_output; };
  if (*filter && response->status < 400) {
    if (response->body_in_sink) {
      return handlers::PrintFilteredAnswer(**filter, *filter_sink, options.output, io, default_output);
    }
    return handlers::PrintFiltered(**filter, response->body, options.output, io, default_output);
  }
  if (response->body_in_sink) {
    copy.Finish();
  } else if (agent) {
    output::PrintRaw(response->body, out);
  } else if (FormatGiven(options) && response->status < 400) {
    // The format flags print a JSON answer as the operation commands do;
    // an answer that is not JSON is written as it came.
    if (auto value = json::DecodeTaking(response->body)) {
      TESSARO_TRY(output::Print(*value, options.output, io, default_output));
    } else {
      PrintAnswer(response->body, out, io.stdout_is_tty);
    }
  } else {
    PrintAnswer(response->body, out, io.stdout_is_tty);
  }
  if (response->status >= 400) {
    return base::Fail(handlers::AnswerError(*response, response->body_in_sink ? copy.kept() : response->body));
  }
  return base::Ok();
}

}  // namespace

std::unique_ptr<cli::Command> newAPICmd(handlers::Session& session) {
  auto cmd = std::make_unique<cli::Command>("api [method] [path]");
  cmd->SetShort("Make raw API requests").SetLong(kAPILong).SetExample(kAPIExample);
  cmd->SetArgCheck(cli::ExactArgs(2));
  cmd->Flags().String("data", 'd', "", "Request body (JSON string)");
  cmd->Flags().Bool("paginate", '\0', false, "Fetch every page of a GET list and print all records as one list");
  cmd->Flags().Int("max-items", '\0', 0, "With --paginate, stop after this many records in all (0: no limit)");
  cmd->Flags().Bool("dry-run", '\0', false, "Print the request instead of sending it");
  cmd->Flags().Bool("include", 'i', false, "Print the response status line and headers before the body");
  cmd->Flags().String("jq", 'q', "", "Filter the answer with a jq expression (one result per line)");
  cmd->Flags().StringList("header", 'H', {}, "Extra request header 'Name: value' (repeatable)")->SetSplits(false);
  cmd->SetAction([&session](cli::Command& self, const cli::Args& args) { return RunAPI(session, self, args); });
  return cmd;
}

}  // namespace cmd
