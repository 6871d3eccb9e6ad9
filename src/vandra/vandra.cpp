#include "vandra/vandra.hpp"

#include "base/text.hpp"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <utility>

#include "cli/values.hpp"

namespace vandra {
namespace {

constexpr std::string_view kDefaultBodyFlag = "vandra-data";

base::Status ExpectKind(bool ok, std::string_view key, std::string_view expected) {
  if (ok) return base::Ok();
  return base::Fail("extension \"" + std::string(key) + "\": expected " + std::string(expected));
}

// The value of a path parameter's flag as text, by the parameter's type. A
// flag that is missing or of another kind renders the type's default.
std::string RenderPathValue(const cli::Command& cmd, const ParamMeta& param) {
  const cli::Flag* flag = cmd.LookupFlag(param.name);
  if (param.type == "string") {
    return flag != nullptr && flag->kind() == cli::FlagKind::kString ? flag->string_value() : std::string();
  }
  if (param.type == "integer") {
    return std::to_string(flag != nullptr && flag->kind() == cli::FlagKind::kInt ? flag->int_value() : 0);
  }
  if (param.type == "number") {
    return cli::FormatFloat(flag != nullptr && flag->kind() == cli::FlagKind::kFloat ? flag->float_value() : 0.0);
  }
  if (param.type == "boolean") {
    return flag != nullptr && flag->kind() == cli::FlagKind::kBool && flag->bool_value() ? "true" : "false";
  }
  return std::string();
}

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// A logger that drops its lines: for a second pass over parameters whose
// warnings the walk has already written.
class QuietLogger {
 public:
  base::Logger& log() { return log_; }

 private:
  class Discard final : public base::Writer {
   public:
    void Write(std::string_view) override {}
  };
  Discard discard_;
  base::Logger log_{discard_, [] { return std::string(); }};
};

// The flag of one parameter, by its type; nullptr for a type without a flag
// kind, or when the name is already taken on the command.
cli::Flag* DefineParamFlag(cli::FlagSet& flags, const openapi::Parameter& param, const std::string& type) {
  if (type == "string") return flags.String(param.name, '\0', "", std::string(param.description));
  if (type == "integer") return flags.Int(param.name, '\0', 0, std::string(param.description));
  if (type == "number") return flags.Float(param.name, '\0', 0.0, std::string(param.description));
  if (type == "boolean") return flags.Bool(param.name, '\0', false, std::string(param.description));
  return nullptr;
}

bool IsFlagType(std::string_view type) {
  return type == "string" || type == "integer" || type == "number" || type == "boolean";
}

}  // namespace

void fillParamLists(const openapi::Operation& op, HandlerData& data, base::Logger& log) {
  std::vector<ParamMeta> path_params;
  std::vector<ParamMeta> query_params;
  std::vector<ParamMeta> header_params;
  std::vector<ParamMeta> cookie_params;
  for (const openapi::Parameter& param : op.parameters) {
    std::string type = getParamType(param, op, log);
    if (!IsFlagType(type)) {
      log.Warn("TODO: Unhandled param", {{"name", param.name}, {"type", type}});
      continue;
    }
    ParamMeta meta{param.name, std::move(type)};
    if (param.in == "path") path_params.push_back(std::move(meta));
    if (param.in == "query") query_params.push_back(std::move(meta));
    if (param.in == "header") header_params.push_back(std::move(meta));
    if (param.in == "cookie") cookie_params.push_back(std::move(meta));
  }
  data.path_params = std::move(path_params);
  data.query_params = std::move(query_params);
  data.header_params = std::move(header_params);
  data.cookie_params = std::move(cookie_params);
}

void defineParamFlags(cli::Command& cmd, const openapi::Operation& op) {
  QuietLogger quiet;
  cli::FlagSet& flags = cmd.Flags();
  for (const openapi::Parameter& param : op.parameters) {
    cli::Flag* flag = DefineParamFlag(flags, param, getParamType(param, op, quiet.log()));
    // A second parameter of the same name gets no flag of its own (the
    // first one's flag serves both); only a flag defined here is marked.
    if (param.required && flag != nullptr) flag->SetRequired(true);
  }
}

base::Result<Extensions> parseExtensions(const std::vector<openapi::Extension>& extensions) {
  openapi::Decoder decoder;
  return parseExtensions(extensions, decoder);
}

base::Result<Extensions> parseExtensions(const std::vector<openapi::Extension>& extensions,
                                         openapi::Decoder& decoder) {
  Extensions out;
  for (const openapi::Extension& ext : extensions) {
    // Extensions for other tools (code samples and the like) only have to
    // decode; building their values would be wasted work at every start.
    if (ext.key.rfind("x-cli-", 0) != 0) {
      TESSARO_TRY(decoder.Check(ext));
      continue;
    }
    auto decoded = decoder.Decode(ext);
    if (!decoded) return base::Fail(decoded.error());
    const openapi::Value& value = *decoded;
    if (ext.key == "x-cli-name" || ext.key == "x-cli-group") {
      TESSARO_TRY(ExpectKind(value.is_string(), ext.key, "a string"));
      (ext.key == "x-cli-name" ? out.name : out.group) = std::get<std::string>(value.data);
    } else if (ext.key == "x-cli-hidden" || ext.key == "x-cli-ignored") {
      TESSARO_TRY(ExpectKind(value.is_bool(), ext.key, "a boolean"));
      (ext.key == "x-cli-hidden" ? out.hidden : out.ignored) = std::get<bool>(value.data);
    } else if (ext.key == "x-cli-aliases") {
      TESSARO_TRY(ExpectKind(value.is_list(), ext.key, "a list of strings"));
      std::vector<std::string> aliases;
      for (const openapi::Value& item : std::get<openapi::Value::List>(value.data)) {
        TESSARO_TRY(ExpectKind(item.is_string(), ext.key, "a list of strings"));
        aliases.push_back(std::get<std::string>(item.data));
      }
      out.aliases = std::move(aliases);
    }
  }
  return out;
}

std::string getParamType(const openapi::Parameter& param, const openapi::Operation& op, base::Logger& log) {
  if (!param.has_schema) {
    log.Warn("No type set for param, defaulting to string", {{"param", param.name}, {"id", op.operation_id}});
    return "string";
  }
  return param.types.empty() ? std::string() : param.types.front();
}

void addParams(cli::Command& cmd, const openapi::Operation& op, HandlerData& data, base::Logger& log) {
  fillParamLists(op, data, log);
  defineParamFlags(cmd, op);
}

base::Result<std::optional<RequestBodyFlag>> makeRequestBody(const openapi::Operation& op, HandlerData& data,
                                                             base::Logger& log) {
  openapi::Decoder decoder;
  return makeRequestBody(op, data, log, decoder);
}

base::Result<std::optional<RequestBodyFlag>> makeRequestBody(const openapi::Operation& op, HandlerData& data,
                                                             base::Logger& log, openapi::Decoder& decoder) {
  if (!op.request_body) return std::optional<RequestBodyFlag>();
  auto ext = parseExtensions(op.request_body->extensions, decoder);
  if (!ext) return base::Fail(ext.error());
  RequestBodyFlag body{ext->name, std::string(op.request_body->description), op.request_body->required};
  if (body.name.empty()) {
    body.name = kDefaultBodyFlag;
    log.Warn("No name set of requestBody, defaulting to " + std::string(kDefaultBodyFlag), {{"id", op.operation_id}});
  }
  data.request_body_param = ParamMeta{body.name, "string"};
  return std::optional<RequestBodyFlag>(std::move(body));
}

base::Status addRequestBody(cli::Command& cmd, const openapi::Operation& op, HandlerData& data, base::Logger& log) {
  openapi::Decoder decoder;
  return addRequestBody(cmd, op, data, log, decoder);
}

base::Status addRequestBody(cli::Command& cmd, const openapi::Operation& op, HandlerData& data, base::Logger& log,
                            openapi::Decoder& decoder) {
  auto body = makeRequestBody(op, data, log, decoder);
  if (!body) return base::Fail(body.error());
  if (!body->has_value()) return base::Ok();
  defineRequestBodyFlag(cmd, **body);
  return base::Ok();
}

void defineRequestBodyFlag(cli::Command& cmd, const RequestBodyFlag& flag) {
  cli::Flag* defined = cmd.Flags().String(flag.name, '\0', "", flag.usage);
  if (flag.required && defined != nullptr) defined->SetRequired(true);
}

std::string EscapePathSegment(std::string_view value) { return base::PercentEncode(value); }

base::Status interpolatePath(cli::Command& cmd, HandlerData& data) {
  // Every value becomes exactly one segment: a "/", "?", "#" or ".." in a
  // flag value must not change which endpoint the request goes to.
  for (const ParamMeta& param : data.path_params) {
    std::string placeholder = "{" + param.name + "}";
    ReplaceAll(data.path, placeholder, EscapePathSegment(RenderPathValue(cmd, param)));
  }
  return base::Ok();
}

base::Status BootstrapV3Commands(cli::Command& root, const HandlerMap& handlers, const openapi::Document& doc,
                                 base::Logger& log) {
  return BootstrapV3Commands(root, handlers, std::make_shared<const openapi::Document>(doc), log);
}

namespace {

// What the walk decided about one operation command. The command itself is
// built from it when its group is first entered (see DeferCommands): a run
// enters at most one group, and the walk's warnings are all written already.
struct PlannedCommand {
  const openapi::PathItem* item = nullptr;
  const openapi::Operation* op = nullptr;
  std::string name;
  bool hidden = false;
  std::vector<std::string> aliases;
  std::optional<RequestBodyFlag> body;
  Handler handler;
};

std::unique_ptr<cli::Command> BuildOperationCommand(const std::shared_ptr<const openapi::Document>& doc,
                                                    const PlannedCommand& plan) {
  const openapi::Operation& op = *plan.op;
  auto cmd = std::make_unique<cli::Command>(plan.name);
  auto data = std::make_shared<HandlerData>();
  data->method = op.method;
  data->path = plan.item->path;
  // The same lists the walk made when it wrote the parameters' warnings.
  QuietLogger quiet;
  fillParamLists(op, *data, quiet.log());
  if (plan.body) data->request_body_param = ParamMeta{plan.body->name, "string"};
  Handler handler = plan.handler;
  cmd->SetHidden(plan.hidden)
      .SetAliases(plan.aliases)
      .SetShort(std::string(op.summary.empty() ? op.description : op.summary))
      // The flags only when the command is looked at, from the parameters in
      // the document, which the command keeps.
      .DeferFlags([doc, op = &op, body = plan.body](cli::Command& self) {
        defineParamFlags(self, *op);
        if (body) defineRequestBodyFlag(self, *body);
      })
      .SetAction([data, handler](cli::Command& self, const cli::Args& args) -> base::Status {
        // The template is filled in place: a process runs its command once.
        (void)interpolatePath(self, *data);
        return handler(self, args, *data);
      });
  return cmd;
}

}  // namespace

base::Status BootstrapV3Commands(cli::Command& root, const HandlerMap& handlers,
                                 std::shared_ptr<const openapi::Document> doc, base::Logger& log) {
  // Groups in the order of their first operation, so that listings are the
  // same on every run.
  std::vector<std::pair<std::string, std::vector<PlannedCommand>>> groups;
  std::unordered_map<std::string, std::size_t> group_index;
  openapi::Decoder decoder;

  for (const openapi::PathItem& item : doc->paths) {
    for (const openapi::Operation& op : item.operations) {
      auto ext = parseExtensions(op.extensions, decoder);
      if (!ext) return base::Fail(ext.error());
      if (ext->ignored) continue;

      // The warnings of the parameters and the body come now, in walk order;
      // the request template is made again when the command is built.
      HandlerData data;
      fillParamLists(op, data, log);
      auto body = makeRequestBody(op, data, log, decoder);
      if (!body) return base::Fail(body.error());

      auto found = handlers.find(op.operation_id);
      if (found == handlers.end()) {
        log.Warn("No handler defined, skipping", {{"id", op.operation_id}});
        continue;
      }
      PlannedCommand plan{&item,
                          &op,
                          ext->name.empty() ? std::string(op.operation_id) : ext->name,
                          ext->hidden,
                          std::move(ext->aliases),
                          std::move(*body),
                          found->second};

      if (ext->group.empty()) {
        root.AddCommand(BuildOperationCommand(doc, plan));
        continue;
      }
      auto [at, inserted] = group_index.emplace(ext->group, groups.size());
      if (inserted) groups.emplace_back(ext->group, std::vector<PlannedCommand>());
      groups[at->second].second.push_back(std::move(plan));
    }
  }

  for (auto& [group_name, plans] : groups) {
    auto group = std::make_unique<cli::Command>(group_name);
    group->SetShort("Operations on " + group_name);
    // Operation commands always run, so the group lists something unless
    // every one of them is hidden.
    bool any_visible =
        std::any_of(plans.begin(), plans.end(), [](const PlannedCommand& plan) { return !plan.hidden; });
    group->DeferCommands(
        [doc, plans = std::move(plans)](cli::Command& self) {
          for (const PlannedCommand& plan : plans) self.AddCommand(BuildOperationCommand(doc, plan));
        },
        any_visible);
    root.AddCommand(std::move(group));
  }
  return base::Ok();
}

}  // namespace vandra
