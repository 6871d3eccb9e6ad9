/*
 * Turns the flags of a running command into the typed options and values that the request handlers
 * take. OperationHandler ties it together: on each call it reads the options, then the operation's
 * parameter values and body, and passes both to handlers::GenericHandler. Flags are looked up by
 * name and their kind is checked before the value is read, so a missing flag or one of another
 * kind counts as not given instead of failing. Nothing is stored between calls.
 */
#include "cmd/request_options.hpp"

#include "handlers/generic.hpp"
#include "http/request.hpp"

namespace cmd {

namespace {

// Looks only among the root's persistent flags, so a command's own flag of the same name, such as
// one made from a parameter called "output", is not mistaken for the global one. Gives null when
// the root has no such flag.
const cli::Flag* RootFlag(const cli::Command& cmd, std::string_view name) {
  return cmd.Root().PersistentFlags().Lookup(name);
}

// Accepts null, so callers can pass a lookup's result straight in; a missing flag reads as false.
bool BoolFlag(const cli::Flag* flag) {
  return flag != nullptr && flag->kind() == cli::FlagKind::kBool && flag->bool_value();
}

std::string StringFlag(const cli::Flag* flag) {
  return flag != nullptr && flag->kind() == cli::FlagKind::kString ? flag->string_value() : std::string();
}

// Parameters are compared by flag name, which may differ from the name sent to the API. The body
// is compared by its plain name, because ReadOperationInput looks up its flag by that name.
bool NamesParameter(const vandra::HandlerData& operation, std::string_view name) {
  for (const auto* params :
       {&operation.path_params, &operation.query_params, &operation.header_params, &operation.cookie_params}) {
    for (const vandra::ParamMeta& param : *params) {
      if (param.flag_name() == name) return true;
    }
  }
  return operation.request_body_param && operation.request_body_param->name == name;
}

// Keeps the typed number, zero included, where getFlagValue gives empty text for zero. A missing
// flag or one of another kind returns the default FlagNumber.
handlers::FlagNumber NumberOf(const cli::Flag* flag) {
  handlers::FlagNumber number;
  if (flag == nullptr) return number;
  if (flag->kind() == cli::FlagKind::kInt) {
    number.kind = handlers::FlagNumber::Kind::kInt;
    number.whole = flag->int_value();
  } else if (flag->kind() == cli::FlagKind::kFloat) {
    number.kind = handlers::FlagNumber::Kind::kFloat;
    number.real = flag->float_value();
  }
  return number;
}

}  // namespace

handlers::RequestOptions ReadRequestOptions(const cli::Command& cmd, const vandra::HandlerData* operation) {
  handlers::RequestOptions options;
  output::GlobalOptions& out = options.output;
  out.agent = BoolFlag(RootFlag(cmd, "agent"));
  out.json = BoolFlag(RootFlag(cmd, "json"));
  out.table = BoolFlag(RootFlag(cmd, "table"));
  if (const cli::Flag* f = RootFlag(cmd, "output"); f != nullptr && f->kind() == cli::FlagKind::kString) {
    // The default is also "table", so only changed() tells a typed "--output table" from no
    // --output at all.
    out.output_given = f->changed();
    out.output = f->string_value();
  }
  options.api_key = StringFlag(RootFlag(cmd, "api-key"));
  // When the operation has a parameter called "jq", the flag holds that parameter's value and must
  // not be run as a filter.
  if (operation == nullptr || !NamesParameter(*operation, "jq")) options.jq = StringFlag(cmd.LookupFlag("jq"));
  options.dry_run = BoolFlag(cmd.LookupFlag("dry-run"));
  options.include = BoolFlag(cmd.Flags().Lookup("include"));
  // The paging flags of an operation command, which a parameter of the
  // same name would have renamed.
  options.paginate = BoolFlag(cmd.LookupFlag("paginate"));
  if (const cli::Flag* max_items = cmd.LookupFlag("max-items");
      max_items != nullptr && max_items->kind() == cli::FlagKind::kInt) {
    // Kept beside the value, so that typing the default number can be told from leaving the flag
    // out.
    options.max_items_given = max_items->changed();
    options.max_items = max_items->int_value();
  }
  if (const cli::Flag* headers = cmd.Flags().Lookup("header");
      headers != nullptr && headers->kind() == cli::FlagKind::kStringList) {
    for (const std::string& line : headers->list_value()) {
      // Only the first colon splits: "X-Trace: a:b" gives the name "X-Trace" and the value " a:b",
      // with its leading space. Without a colon the whole line is the name and no value is set.
      const std::size_t colon = line.find(':');
      http::Header header;
      header.name = line.substr(0, colon);
      if (colon != std::string::npos) header.value = line.substr(colon + 1);
      options.headers.push_back(std::move(header));
    }
  }
  if (const cli::Flag* data = cmd.Flags().Lookup("data"); data != nullptr && data->kind() == cli::FlagKind::kString) {
    options.data = data->string_value();
  }
  return options;
}

// The declared type and the flag's kind must agree, or the result is empty text. A list flag
// matches no case here; QueryValues reads those itself.
std::string getFlagValue(const cli::Command& cmd, std::string_view name, std::string_view type) {
  const cli::Flag* flag = cmd.LookupFlag(name);
  if (flag == nullptr) return "";
  if (type == "string" && flag->kind() == cli::FlagKind::kString) return flag->string_value();
  if (type == "integer" && flag->kind() == cli::FlagKind::kInt) {
    // Zero is left out, typed or not, while -5 gives "-5".
    return flag->int_value() == 0 ? "" : std::to_string(flag->int_value());
  }
  if (type == "number" && flag->kind() == cli::FlagKind::kFloat) {
    // NaN compares unequal to zero and is sent; both zeros are left out.
    return flag->float_value() == 0 ? "" : handlers::FormatNumber(flag->float_value());
  }
  if (type == "boolean" && flag->kind() == cli::FlagKind::kBool) return flag->bool_value() ? "true" : "";
  return "";
}

std::vector<std::string> QueryValues(const cli::Command& cmd, const vandra::ParamMeta& param) {
  if (param.type != vandra::ParamType::kArray) {
    std::string value = getFlagValue(cmd, param.flag_name(), vandra::ParamTypeName(param.type));
    if (value.empty()) return {};
    return {http::QueryEscape(value)};
  }
  const cli::Flag* flag = cmd.LookupFlag(param.flag_name());
  if (flag == nullptr || flag->kind() != cli::FlagKind::kStringList || flag->list_value().empty()) return {};
  std::vector<std::string> values;
  for (const std::string& item : flag->list_value()) {
    // For the items "a" and "b,c" with separator ",", an exploding parameter gives two entries,
    // "a" and "b%2Cc"; otherwise there is one, "a,b%2Cc". The test is on the vector, not on the
    // text, so an empty first item still gets its separator.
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

// Each query parameter gets an entry even when nothing is to be sent, with `sent` then empty,
// whereas a header parameter without a value is dropped.
handlers::OperationInput ReadOperationInput(const cli::Command& cmd, const vandra::HandlerData& data) {
  handlers::OperationInput input;
  for (const vandra::ParamMeta& param : data.query_params) {
    handlers::ParamValue value;
    value.name = param.name;
    value.flag = param.flag_name();
    value.text = getFlagValue(cmd, param.flag_name(), vandra::ParamTypeName(param.type));
    // The text alone cannot tell a zero from a missing value, so numeric parameters also carry the
    // typed number.
    if (param.type == vandra::ParamType::kInteger || param.type == vandra::ParamType::kNumber) {
      value.number = NumberOf(cmd.LookupFlag(param.flag_name()));
    }
    value.sent = QueryValues(cmd, param);
    input.query.push_back(std::move(value));
  }
  for (const vandra::ParamMeta& param : data.header_params) {
    std::string value = getFlagValue(cmd, param.flag_name(), vandra::ParamTypeName(param.type));
    if (!value.empty()) input.headers.push_back(http::Header{param.name, std::move(value)});
  }
  if (data.request_body_param) {
    const cli::Flag* body = cmd.LookupFlag(data.request_body_param->name);
    // An empty body flag is still recorded with its name; only a missing flag or one of another
    // kind leaves both fields at their defaults.
    if (body != nullptr && body->kind() == cli::FlagKind::kString) {
      input.body_flag = data.request_body_param->name;
      input.body_source = body->string_value();
    }
  }
  return input;
}

// The session is captured by reference and must outlive the handler and the commands that hold it.
// Flags are read when the handler is called, not when it is made.
vandra::Handler OperationHandler(handlers::Session& session) {
  return [&session](cli::Command& cmd, const cli::Args& /*args*/, const vandra::HandlerData& data) {
    return handlers::GenericHandler(session, ReadRequestOptions(cmd, &data), data, ReadOperationInput(cmd, data));
  };
}

}  // namespace cmd
