#include "handlers/generic.hpp"

#include <optional>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "config/config.hpp"
#include "handlers/body_input.hpp"
#include "handlers/decoding_sink.hpp"
#include "handlers/dry_run.hpp"
#include "handlers/filter.hpp"
#include "handlers/paginate.hpp"
#include "handlers/request.hpp"
#include "http/request.hpp"
#include "json/decode.hpp"
#include "output/agent_error.hpp"
#include "output/format.hpp"

namespace handlers {

vandra::HandlerMap BuildHandlerMap(const openapi::Document& doc) {
  vandra::HandlerMap map;
  for (const openapi::PathItem& item : doc.paths) {
    for (const openapi::Operation& op : item.operations) {
      if (!op.operation_id.empty()) map[std::string(op.operation_id)] = GenericHandler;
    }
  }
  return map;
}

base::Status ReportAgentFailure(int status, std::string_view body, base::Writer& err) {
  output::WriteAgentError(output::AgentErrorFromAnswer(status, body), err);
  return base::Fail(base::SilentError());
}

std::string getFlagValue(const cli::Command& cmd, std::string_view name, std::string_view type) {
  const cli::Flag* flag = cmd.LookupFlag(name);
  if (flag == nullptr) return "";
  if (type == "string" && flag->kind() == cli::FlagKind::kString) return flag->string_value();
  if (type == "integer" && flag->kind() == cli::FlagKind::kInt) {
    return flag->int_value() == 0 ? "" : std::to_string(flag->int_value());
  }
  if (type == "number" && flag->kind() == cli::FlagKind::kFloat) {
    // NaN compares unequal to zero and is sent; both zeros are left out.
    return flag->float_value() == 0 ? "" : FormatNumber(flag->float_value());
  }
  if (type == "boolean" && flag->kind() == cli::FlagKind::kBool) return flag->bool_value() ? "true" : "";
  return "";
}

std::vector<std::string> QueryValues(const cli::Command& cmd, const vandra::ParamMeta& param) {
  if (param.type != "array") {
    std::string value = getFlagValue(cmd, param.flag_name(), param.type);
    if (value.empty()) return {};
    return {http::QueryEscape(value)};
  }
  const cli::Flag* flag = cmd.LookupFlag(param.flag_name());
  if (flag == nullptr || flag->kind() != cli::FlagKind::kStringList || flag->list_value().empty()) return {};
  std::vector<std::string> values;
  for (const std::string& item : flag->list_value()) {
    if (param.explode || values.empty()) {
      values.push_back(http::QueryEscape(item));
    } else {
      // The separator stays as it is; one inside a value is escaped.
      values.back() += param.separator;
      values.back() += http::QueryEscape(item);
    }
  }
  return values;
}

base::Status GenericHandler(cli::Command& cmd, const cli::Args& /*args*/, vandra::HandlerData data) {
  const config::Config cfg = config::Load();
  std::string path = data.path;
  const output::GlobalOptions opts = ReadGlobalOptions(cmd);
  auto paged = WantsPages(cmd, data);
  if (!paged) return base::Fail(paged.error());
  // A dry run of a paged command prints its first page's request.
  if (*paged) return PaginateOperation(cmd, cfg, data);

  // Names and values are percent-encoded so that "&", "=", "#", "+" and
  // spaces inside a value cannot change what the server reads.
  std::vector<std::string> pairs;
  for (const vandra::ParamMeta& param : data.query_params) {
    for (const std::string& value : QueryValues(cmd, param)) pairs.push_back(http::QueryEscape(param.name) + "=" + value);
  }
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    path += (i == 0 ? "?" : "&");
    path += pairs[i];
  }

  std::string body;
  if (data.request_body_param) {
    auto read = ReadOperationBody(cmd, data.request_body_param->name);
    if (!read) return base::Fail(read.error());
    body = std::move(*read);
  }

  std::vector<http::Header> header_params;
  for (const vandra::ParamMeta& param : data.header_params) {
    std::string value = getFlagValue(cmd, param.flag_name(), param.type);
    if (!value.empty()) header_params.push_back(http::Header{param.name, std::move(value)});
  }

  // A filter is compiled before anything is sent.
  auto filter = CompileFilter(cmd, &data);
  if (!filter) return base::Fail(filter.error());
  const bool filtering = filter->has_value();
  if (DryRunRequested(cmd)) {
    return PrintDryRun(cmd, cfg, http::UpperMethod(data.method), path, body, std::move(header_params));
  }

  // Outside agent mode a successful body is decoded while it arrives; in
  // agent mode every body goes straight to standard output. A filter reads
  // the body's text itself, which costs less than a decoded copy.
  base::IOStreams& io = cmd.io();
  DecodingSink sink;
  CopyingSink copy(io.out);
  http::BodySink* body_sink = &sink;
  if (opts.agent) body_sink = &copy;
  if (filtering) body_sink = nullptr;
  auto response =
      SendAPIRequest(cmd, cfg, http::UpperMethod(data.method), path, body, std::move(header_params), body_sink);
  // A failed write of the copy ended the transfer; the entry point reports
  // the write error itself.
  if (!response) return base::Fail(copy.failed() ? base::SilentError() : response.error());

  const int status = response->status;
  std::optional<json::Value> decoded;
  if (response->body_in_sink) {
    if (opts.agent) {
      copy.Finish();
    } else {
      if (status < 400) decoded = sink.TakeValue();
      if (!decoded) response->body = sink.Text();
    }
  }
  if (status >= 400) {
    if (opts.agent) {
      output::PrintRaw(response->body, io.out);
      return ReportAgentFailure(status, response->body_in_sink ? copy.kept() : response->body, io.err);
    } else {
      // The body is the server's text: on a terminal its control
      // characters are shown, not obeyed.
      const std::string& shown = io.stderr_is_tty ? base::ShowControls(response->body) : response->body;
      output::PrintError("HTTP " + std::to_string(status) + "\n" + shown, io.err);
    }
    return base::Fail("HTTP " + std::to_string(status));
  }
  // The configuration read at the start serves for the stored format too.
  auto default_output = [&cfg] { return cfg.settings.default_output; };
  if (filtering) return PrintFiltered(**filter, response->body, opts, io, default_output);
  if (opts.agent) {
    output::PrintRaw(response->body, io.out);
    return base::Ok();
  }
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
