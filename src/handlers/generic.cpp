#include "handlers/generic.hpp"

#include <optional>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "handlers/body_input.hpp"
#include "handlers/decoding_sink.hpp"
#include "handlers/dry_run.hpp"
#include "handlers/exchange.hpp"
#include "handlers/filter.hpp"
#include "handlers/filter_sink.hpp"
#include "handlers/paginate.hpp"
#include "handlers/request.hpp"
#include "http/request.hpp"
#include "json/decode.hpp"
#include "output/format.hpp"
#include "output/printers.hpp"

namespace handlers {

vandra::HandlerMap BuildHandlerMap(const openapi::Document& doc, const vandra::Handler& handler) {
  vandra::HandlerMap map;
  for (const openapi::PathItem& item : doc.paths) {
    for (const openapi::Operation& op : item.operations) {
      if (!op.operation_id.empty()) map[std::string(op.operation_id)] = handler;
    }
  }
  return map;
}

base::Status GenericHandler(Session& session, const RequestOptions& options, const vandra::HandlerData& data,
                            const OperationInput& input) {
  if (data.paging && !options.paginate && options.max_items_given) return base::Fail("--max-items needs --paginate");
  // A dry run of a paged command prints its first page's request.
  if (data.paging && options.paginate) return PaginateOperation(session, options, data, input);

  // Names and values are percent-encoded so that "&", "=", "#", "+" and
  // spaces inside a value cannot change what the server reads.
  APIRequest request;
  request.method = http::UpperMethod(data.method);
  request.target = data.path;
  bool first = true;
  for (const ParamValue& param : input.query) {
    for (const std::string& value : param.sent) {
      request.target += first ? "?" : "&";
      request.target += http::QueryEscape(param.name) + "=" + value;
      first = false;
    }
  }
  if (!input.body_flag.empty()) {
    auto read = ReadOperationBody(session, input.body_source, input.body_flag);
    if (!read) return base::Fail(read.error());
    request.body = std::move(*read);
  }
  request.headers = input.headers;

  // A filter is compiled before anything is sent.
  auto filter = CompileFilter(options.jq);
  if (!filter) return base::Fail(filter.error());
  const bool filtering = filter->has_value();
  if (options.dry_run) return PrintDryRun(session, options, request);

  // Outside agent mode a successful body is decoded while it arrives; in
  // agent mode every body goes straight to standard output. A filter reads
  // the body's text itself while it arrives, which costs less than a
  // decoded copy.
  base::IOStreams& io = session.io();
  Exchange exchange(session, options.agent(), options.api_key, RetryPolicy{});
  TESSARO_TRY(exchange.Open());
  // The configuration read at the start serves for the stored format too.
  const config::Config& cfg = session.Config();
  auto default_output = [&cfg] { return cfg.settings.default_output; };
  const output::GlobalOptions& opts = options.output;
  // A table measures its columns while a long list arrives.
  std::optional<output::TableSurvey> survey;
  if (output::FormatOf(output::ResolveFormat(opts, io.stdout_is_tty, default_output)) == output::Format::kTable) {
    survey.emplace(io.stdout_is_tty);
  }
  DecodingSink sink(survey ? &*survey : nullptr);
  CopyingSink copy(io.out);
  std::optional<FilterSink> filter_sink;
  request.sink = &sink;
  if (options.agent()) request.sink = &copy;
  if (filtering) request.sink = &filter_sink.emplace((*filter)->Reader());
  auto response = exchange.Send(request);
  // A failed write of the copy ended the transfer; the entry point reports
  // the write error itself.
  if (!response) return base::Fail(copy.failed() ? base::SilentError() : response.error());

  const int status = response->status;
  if (filtering && response->body_in_sink) {
    // Only a successful answer's body reaches the filter's sink.
    return PrintFilteredAnswer(**filter, *filter_sink, opts, io, default_output);
  }
  std::optional<json::Value> decoded;
  if (response->body_in_sink) {
    if (options.agent()) {
      copy.Finish();
    } else {
      if (status < 400) decoded = sink.TakeValue();
      if (!decoded) response->body = sink.Text();
    }
  }
  if (status >= 400) {
    const bool copied = response->body_in_sink && options.agent();
    return base::Fail(exchange.Refuse(*response, copied ? std::string_view(copy.kept()) : response->body, copied));
  }
  if (filtering) return PrintFiltered(**filter, response->body, opts, io, default_output);
  if (options.agent()) {
    output::PrintRaw(response->body, io.out);
    return base::Ok();
  }
  if (decoded && survey) return output::printTable(*decoded, io.out, io.stdout_is_tty, *survey);
  if (decoded) return output::Print(*decoded, opts, io, default_output);
  // Large list answers: the decoded value takes the body over and points
  // into it instead of copying it and its strings (the body is left alone
  // when it is not JSON).
  auto value = json::DecodeTaking(response->body);
  if (!value) {
    if (io.stdout_is_tty) {
      io.out.Write(base::ShowControls(response->body));
    } else {
      io.out.Write(response->body);
    }
    io.out.Write("\n");
    return base::Ok();
  }
  return output::Print(*value, opts, io, default_output);
}

}  // namespace handlers
