#include "vandra/vandra.hpp"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <utility>

#include "base/text.hpp"
#include "cli/errors.hpp"
#include "cli/values.hpp"
#include "vandra/manual.hpp"

namespace vandra {
namespace {

constexpr std::string_view kDefaultBodyFlag = "vandra-data";
// The hidden short name every operation with a body also takes its body by.
constexpr std::string_view kBodyAlias = "data";
constexpr char kBodyAliasShorthand = 'd';
constexpr std::string_view kDryRunFlag = "dry-run";

// The x-cli extensions of an operation or a request body.
struct Extensions {
  bool hidden = false;               // "x-cli-hidden"
  std::vector<std::string> aliases;  // "x-cli-aliases"
  std::string group;                 // "x-cli-group"
  bool ignored = false;              // "x-cli-ignored"
  std::string name;                  // "x-cli-name"
  std::optional<PagingMeta> paging;  // "x-cli-paging"
};

base::Status ExpectKind(bool ok, std::string_view key, std::string_view expected) {
  if (ok) return base::Ok();
  return base::Fail("extension \"" + std::string(key) + "\": expected " + std::string(expected));
}

// Reads an "x-cli-paging" value: {"style": "offset" | "page" | "cursor",
// "page-size": a whole number from 1}.
base::Result<PagingMeta> ParsePaging(const std::string& key, const openapi::Value& value) {
  constexpr std::string_view kExpected =
      "an object with \"style\" (\"offset\", \"page\" or \"cursor\") and \"page-size\" (a whole number from 1)";
  const auto* map = std::get_if<openapi::Value::Map>(&value.data);
  TESSARO_TRY(ExpectKind(map != nullptr, key, kExpected));
  PagingMeta paging;
  for (const openapi::Value::Member& member : *map) {
    if (member.first == "style" && member.second.is_string()) {
      paging.style = std::get<std::string>(member.second.data);
    } else if (member.first == "page-size") {
      const auto* size = std::get_if<double>(&member.second.data);
      // Whole numbers up to 2^53, which a double holds exactly.
      if (size != nullptr && *size >= 1 && *size <= 9007199254740992.0 &&
          *size == static_cast<double>(static_cast<std::int64_t>(*size))) {
        paging.page_size = static_cast<std::int64_t>(*size);
      }
    }
  }
  TESSARO_TRY(ExpectKind(!PagingParams(paging.style).empty() && paging.page_size > 0, key, kExpected));
  return paging;
}

// Decodes every extension in order and reads the x-cli ones. Fails on the
// first value that cannot be decoded, or an x-cli value of the wrong type.
base::Result<Extensions> ParseExtensions(const std::vector<openapi::Extension>& extensions, openapi::Decoder& decoder) {
  Extensions out;
  for (const openapi::Extension& ext : extensions) {
    // Extensions for other tools (code samples and the like) only have to
    // decode; building their values would be wasted work at every start.
    if (ext.key.rfind(kExtensionPrefix, 0) != 0) {
      TESSARO_TRY(decoder.Check(ext));
      continue;
    }
    // The reader has mostly decoded the value already.
    openapi::Value decoded;
    const openapi::Value* found = ext.value ? &*ext.value : nullptr;
    if (found == nullptr) {
      auto fresh = decoder.Decode(ext);
      if (!fresh) return base::Fail(fresh.error());
      decoded = std::move(*fresh);
      found = &decoded;
    }
    const openapi::Value& value = *found;
    // Compared as views: a view compares its length first.
    const std::string_view key = ext.key;
    if (key == "x-cli-name" || key == "x-cli-group") {
      TESSARO_TRY(ExpectKind(value.is_string(), ext.key, "a string"));
      (key == "x-cli-name" ? out.name : out.group) = std::get<std::string>(value.data);
    } else if (key == "x-cli-hidden" || key == "x-cli-ignored") {
      TESSARO_TRY(ExpectKind(value.is_bool(), ext.key, "a boolean"));
      (key == "x-cli-hidden" ? out.hidden : out.ignored) = std::get<bool>(value.data);
    } else if (key == "x-cli-aliases") {
      TESSARO_TRY(ExpectKind(value.is_list(), ext.key, "a list of strings"));
      std::vector<std::string> aliases;
      for (const openapi::Value& item : std::get<openapi::Value::List>(value.data)) {
        TESSARO_TRY(ExpectKind(item.is_string(), ext.key, "a list of strings"));
        aliases.push_back(std::get<std::string>(item.data));
      }
      out.aliases = std::move(aliases);
    } else if (key == "x-cli-paging") {
      auto paging = ParsePaging(ext.key, value);
      if (!paging) return base::Fail(paging.error());
      out.paging = std::move(*paging);
    }
  }
  return out;
}

// The type a parameter's flag takes, as a view of a constant: "string",
// "integer", "number" or "boolean"; empty for any other type.
std::string_view FlagType(std::string_view type) {
  for (std::string_view known : {"string", "integer", "number", "boolean"}) {
    if (type == known) return known;
  }
  return {};
}

// The first entry of the parameter schema's type list; "string" with a
// warning when there is no schema; "" when the list is empty.
std::string ParamType(const openapi::Parameter& param, const openapi::Operation& op, base::Logger& log) {
  if (!param.has_schema) {
    log.Warn("No type set for param, defaulting to string", {{"param", param.name}, {"id", op.operation_id}});
    return "string";
  }
  return param.types.empty() ? std::string() : param.types.front();
}

// Words separated by white space joined by hyphens: an operationId such as
// "find pet by id" becomes a name that can be typed as one word.
std::string CommandName(std::string_view id) {
  std::string out;
  std::size_t at = 0;
  while (at < id.size()) {
    std::size_t begin = id.find_first_not_of(" \t\r\n", at);
    if (begin == std::string_view::npos) break;
    std::size_t end = std::min(id.find_first_of(" \t\r\n", begin), id.size());
    if (!out.empty()) out += '-';
    out.append(id.substr(begin, end - begin));
    at = end;
  }
  return out;
}

// Calls visit(name) for each "{name}" placeholder of a path template.
template <typename Visit>
void ForEachPlaceholder(std::string_view path, Visit&& visit) {
  for (std::size_t open = path.find('{'); open != std::string_view::npos; open = path.find('{', open + 1)) {
    std::size_t close = path.find('}', open + 1);
    if (close == std::string_view::npos) break;
    visit(path.substr(open + 1, close - open - 1));
  }
}

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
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

// Fills the path of `data` from the path parameters' flags on `cmd`. Each
// value is inserted as one percent-encoded segment, so that a "/", "?" or
// "#" in it cannot change which endpoint the request goes to; "." and ".."
// are refused, since a server or proxy that normalises paths would resolve
// them against the segments before.
base::Status InterpolatePath(const cli::Command& cmd, HandlerData& data) {
  for (const ParamMeta& param : data.path_params) {
    std::string value = RenderPathValue(cmd, param);
    if (value == "." || value == "..") {
      return base::Fail("path parameter \"" + param.name + "\" cannot be \"" + value +
                        "\": it would change the path of the request");
    }
    ReplaceAll(data.path, "{" + param.name + "}", EscapePathSegment(value));
  }
  return base::Ok();
}

// A parameter that gets a flag, and the flag's type.
struct FlagSpec {
  const openapi::Parameter* param = nullptr;
  std::string_view type;
};

// What the body flag is to be.
struct BodyFlag {
  std::string name;
  std::string_view usage;
  bool required = false;
};

// Everything the walk decided about one operation; building its command
// only copies from it.
struct PlannedCommand {
  std::string name;
  std::string_view short_desc;
  std::string_view description;  // the operation's, for the manual
  bool hidden = false;
  std::vector<std::string> aliases;
  std::shared_ptr<const HandlerData> request;
  std::vector<FlagSpec> flags;
  std::optional<BodyFlag> body;
  // Placeholders of the path that no flag fills.
  std::vector<std::string> unfilled;
  // The path parameters' flags in the order of their placeholders in the
  // path, each once: what positional arguments fill.
  std::vector<std::string> positional;
  Handler handler;
};

// Plans one operation: its request, its flags, its body flag, with their
// warnings. Fails when the request body's extensions cannot be decoded.
base::Status PlanRequest(const openapi::PathItem& item, const openapi::Operation& op, PlannedCommand& plan,
                         base::Logger& log, openapi::Decoder& decoder, std::optional<PagingMeta> paging) {
  auto data = std::make_shared<HandlerData>();
  data->method = op.method;
  data->path = item.path;
  plan.flags.reserve(op.parameters.size());
  // Most parameters are query parameters: their list is made once.
  data->query_params.reserve(static_cast<std::size_t>(
      std::count_if(op.parameters.begin(), op.parameters.end(),
                    [](const openapi::Parameter& param) { return std::string_view(param.in) == "query"; })));
  for (const openapi::Parameter& param : op.parameters) {
    std::string type = ParamType(param, op, log);
    std::string_view flag_type = FlagType(type);
    if (flag_type.empty()) {
      log.Warn("TODO: Unhandled param", {{"name", param.name}, {"type", type}});
      continue;
    }
    plan.flags.push_back(FlagSpec{&param, flag_type});
    ParamMeta meta{param.name, std::move(type)};
    const std::string_view in = param.in;
    if (in == "path") {
      data->path_params.push_back(std::move(meta));
    } else if (in == "query") {
      data->query_params.push_back(std::move(meta));
    } else if (in == "header") {
      data->header_params.push_back(std::move(meta));
    } else if (in == "cookie") {
      data->cookie_params.push_back(std::move(meta));
    }
  }
  if (op.request_body) {
    auto ext = ParseExtensions(op.request_body->extensions, decoder);
    if (!ext) return base::Fail(ext.error());
    BodyFlag body{std::move(ext->name), op.request_body->description, op.request_body->required};
    if (body.name.empty()) {
      body.name = kDefaultBodyFlag;
      log.Warn("No name set of requestBody, defaulting to " + std::string(kDefaultBodyFlag), {{"id", op.operation_id}});
    }
    data->request_body_param = ParamMeta{body.name, "string"};
    plan.body = std::move(body);
  }
  if (paging) {
    // Paging needs its parameters in the query; without them the command
    // is left as it is.
    for (std::string_view name : PagingParams(paging->style)) {
      bool found = std::any_of(data->query_params.begin(), data->query_params.end(),
                               [&](const ParamMeta& param) { return param.name == name; });
      if (!found) {
        log.Warn("Paging parameter missing, no --paginate", {{"name", name}, {"id", op.operation_id}});
        paging.reset();
        break;
      }
    }
    data->paging = std::move(paging);
  }
  ForEachPlaceholder(item.path, [&](std::string_view name) {
    bool filled = std::any_of(data->path_params.begin(), data->path_params.end(),
                              [&](const ParamMeta& param) { return param.name == name; });
    if (filled) {
      if (std::find(plan.positional.begin(), plan.positional.end(), name) == plan.positional.end()) {
        plan.positional.emplace_back(name);
      }
      return;
    }
    log.Warn("No flag fills path parameter, requests will be refused", {{"name", name}, {"id", op.operation_id}});
    plan.unfilled.emplace_back(name);
  });
  plan.request = std::move(data);
  return base::Ok();
}

void DefineFlags(cli::Command& cmd, const PlannedCommand& plan) {
  cli::FlagSet& flags = cmd.Flags();
  for (const FlagSpec& spec : plan.flags) {
    const openapi::Parameter& param = *spec.param;
    std::string usage(param.description);
    cli::Flag* flag = nullptr;
    if (spec.type == "string") {
      flag = flags.String(param.name, '\0', "", std::move(usage));
    } else if (spec.type == "integer") {
      flag = flags.Int(param.name, '\0', 0, std::move(usage));
    } else if (spec.type == "number") {
      flag = flags.Float(param.name, '\0', 0.0, std::move(usage));
    } else if (spec.type == "boolean") {
      flag = flags.Bool(param.name, '\0', false, std::move(usage));
    }
    // A second parameter of the same name gets no flag of its own (the
    // first one's flag serves both); only a flag defined here is marked.
    if (param.required && flag != nullptr) flag->SetRequired(true);
    // Completion offers the values the parameter's schema allows.
    if (flag != nullptr && flag->kind() != cli::FlagKind::kBool) flag->SetValues(param.values);
  }
  if (plan.body) {
    cli::Flag* defined = flags.String(plan.body->name, '\0', "", std::string(plan.body->usage));
    if (plan.body->required && defined != nullptr) defined->SetRequired(true);
    // Hidden, so that the help of the operation stays as the description
    // has it; a parameter of that name keeps the name.
    if (cli::Flag* alias = flags.String(std::string(kBodyAlias), kBodyAliasShorthand, "",
                                        "Request body, the same as --" + plan.body->name)) {
      alias->SetHidden(true);
    }
  }
  if (plan.request->paging) {
    flags.Bool("paginate", '\0', false, "Fetch every page and print all records as one list");
    flags.Int("max-items", '\0', 0, "With --paginate, stop after this many records in all (0: no limit)");
  }
  flags.Bool(std::string(kDryRunFlag), '\0', false, "Print the request instead of sending it");
  // Defined last, so that a parameter of the same name keeps its flag.
  flags.String("jq", 'q', "", "Filter the answer with a jq expression (one result per line)");
}

// Moves what the command line gave in other forms into the flags the
// request is built from, before the required-flag check sees them: the
// body alias into the body flag, and positional arguments into the path
// parameters' flags, in path order. Arguments are taken only when none of
// those flags is given, and then exactly one per path parameter; an
// operation without path parameters leaves its arguments alone.
base::Status BindArguments(const cli::Command& cmd, const PlannedCommand& plan, const cli::Args& args) {
  if (plan.body) {
    cli::Flag* alias = cmd.Flags().Lookup(kBodyAlias);
    cli::Flag* body = cmd.Flags().Lookup(plan.body->name);
    if (alias != nullptr && body != nullptr && alias != body && alias->changed()) {
      if (body->changed()) {
        return base::Fail(cli::ExclusiveFlagsError(std::string(kBodyAlias) + " " + body->name(),
                                                   {std::string(kBodyAlias), body->name()}));
      }
      TESSARO_TRY(body->Set(alias->string_value()));
    }
  }
  if (plan.positional.empty() || args.empty()) return base::Ok();
  std::vector<cli::Flag*> flags;
  for (const std::string& name : plan.positional) {
    cli::Flag* flag = cmd.Flags().Lookup(name);
    if (flag == nullptr) continue;
    if (flag->changed()) {
      return base::Fail("path parameter \"" + name + "\" given both as --" + name + " and as an argument");
    }
    flags.push_back(flag);
  }
  if (args.size() != flags.size()) return base::Fail(cli::ArgCountError(flags.size(), args.size()));
  for (std::size_t i = 0; i < flags.size(); ++i) {
    if (auto set = flags[i]->Set(args[i]); !set) {
      return base::Fail(cli::InvalidArgumentError(args[i], "--" + flags[i]->name(), set.error().message));
    }
  }
  return base::Ok();
}

// The command of a plan. It shares the plan's parts with the document's
// other copies of it and keeps the document, whose texts the plan views.
std::unique_ptr<cli::Command> BuildOperationCommand(const std::shared_ptr<const openapi::Document>& doc,
                                                    std::shared_ptr<const PlannedCommand> plan,
                                                    const std::shared_ptr<LazyDocument>& decoded) {
  auto cmd = std::make_unique<cli::Command>(plan->name);
  cmd->SetHidden(plan->hidden)
      .SetAliases(plan->aliases)
      .SetShort(std::string(plan->short_desc))
      .DeferFlags([doc, plan](cli::Command& self) { DefineFlags(self, *plan); })
      .SetManual([doc, plan, decoded](const cli::Command&) {
        std::optional<BodyFlagInfo> body;
        if (plan->body) body = BodyFlagInfo{plan->body->name, kBodyAlias, plan->body->required};
        return OperationManual(plan->description, body, decoded->Get(), plan->request->method, plan->request->path);
      })
      .SetArgCheck([plan](const cli::Command& self, const cli::Args& args) { return BindArguments(self, *plan, args); })
      .SetAction([plan](cli::Command& self, const cli::Args& args) -> base::Status {
        if (!plan->unfilled.empty()) {
          return base::Fail("path parameter \"" + plan->unfilled.front() + "\" has no value");
        }
        HandlerData data = *plan->request;
        TESSARO_TRY(InterpolatePath(self, data));
        return plan->handler(self, args, std::move(data));
      });
  return cmd;
}

using Plans = std::vector<std::shared_ptr<const PlannedCommand>>;

// Plans in groups, each group in the order of its first plan, names unique
// within each group.
class Grouping {
 public:
  // The root's own commands come first.
  Grouping() { Add("", nullptr); }

  // Adds `plan` to `group` ("" for the root); false when its name is taken.
  bool Add(const std::string& group, std::shared_ptr<const PlannedCommand> plan) {
    auto [at, inserted] = index_.emplace(group, groups_.size());
    if (inserted) groups_.push_back(Group{group, {}});
    Group& target = groups_[at->second];
    if (plan == nullptr) return true;
    // Groups are small: a look through their names costs less than a set.
    for (const auto& have : target.plans) {
      if (have->name == plan->name) return false;
    }
    target.plans.push_back(std::move(plan));
    return true;
  }

  struct Group {
    std::string name;
    Plans plans;
  };
  std::vector<Group>& groups() { return groups_; }

 private:
  std::vector<Group> groups_;
  std::unordered_map<std::string, std::size_t> index_;
};

struct Walked {
  std::shared_ptr<PlannedCommand> plan;
  std::string group;
  std::string_view tag;
  std::string_view id;
};

void Attach(cli::Command& root, const std::shared_ptr<const openapi::Document>& doc, std::vector<Walked>& walked,
            bool by_tag, bool groups_too, base::Logger& log) {
  auto decoded = std::make_shared<LazyDocument>(doc->source);
  Grouping grouping;
  for (Walked& one : walked) {
    std::string group = by_tag ? CommandName(one.tag) : std::move(one.group);
    if (!groups_too && !group.empty()) continue;
    if (!grouping.Add(group, one.plan)) {
      log.Warn("Command name already taken, skipping", {{"name", one.plan->name}, {"id", one.id}});
    }
  }
  for (Grouping::Group& group : grouping.groups()) {
    if (group.name.empty()) {
      for (auto& plan : group.plans) root.AddCommand(BuildOperationCommand(doc, std::move(plan), decoded));
      continue;
    }
    auto command = std::make_unique<cli::Command>(group.name);
    command->SetShort("Operations on " + group.name);
    // Operation commands always run, so the group lists something unless
    // every one of them is hidden.
    bool any_visible =
        std::any_of(group.plans.begin(), group.plans.end(), [](const auto& plan) { return !plan->hidden; });
    command->DeferCommands(
        [doc, decoded, plans = std::move(group.plans)](cli::Command& self) {
          for (const auto& plan : plans) self.AddCommand(BuildOperationCommand(doc, plan, decoded));
        },
        any_visible);
    root.AddCommand(std::move(command));
  }
}

}  // namespace

std::string EscapePathSegment(std::string_view value) { return base::PercentEncode(value); }

base::Result<std::optional<PagingMeta>> ReadPaging(const openapi::Operation& op) {
  for (const openapi::Extension& ext : op.extensions) {
    if (ext.key != "x-cli-paging") continue;
    auto value = openapi::Decoder().Decode(ext);
    if (!value) return base::Fail(value.error());
    auto paging = ParsePaging(ext.key, *value);
    if (!paging) return base::Fail(paging.error());
    return std::optional<PagingMeta>(std::move(*paging));
  }
  return std::optional<PagingMeta>();
}

std::vector<std::string_view> PagingParams(std::string_view style) {
  if (style == "offset") return {"limit", "offset"};
  if (style == "page") return {"limit", "page"};
  if (style == "cursor") return {"limit", "starting_after"};
  return {};
}

base::Status BootstrapV3Commands(cli::Command& root, const HandlerMap& handlers, const openapi::Document& doc,
                                 base::Logger& log) {
  return BootstrapV3Commands(root, handlers, std::make_shared<const openapi::Document>(doc), log);
}

base::Status BootstrapV3Commands(cli::Command& root, const HandlerMap& handlers,
                                 std::shared_ptr<const openapi::Document> doc, base::Logger& log) {
  std::vector<Walked> walked;
  bool any_group = false;
  openapi::Decoder decoder;
  for (const openapi::PathItem& item : doc->paths) {
    for (const openapi::Operation& op : item.operations) {
      auto ext = ParseExtensions(op.extensions, decoder);
      if (ext && ext->ignored) continue;
      auto plan = std::make_shared<PlannedCommand>();
      base::Status planned =
          ext ? PlanRequest(item, op, *plan, log, decoder, std::move(ext->paging)) : base::Fail(ext.error());
      if (!planned) {
        // What was planned before stays, without groups.
        Attach(root, doc, walked, false, false, log);
        return planned;
      }
      auto found = handlers.find(op.operation_id);
      if (found == handlers.end()) {
        log.Warn("No handler defined, skipping", {{"id", op.operation_id}});
        continue;
      }
      plan->name = ext->name.empty() ? CommandName(op.operation_id) : std::move(ext->name);
      plan->short_desc = op.summary.empty() ? op.description : op.summary;
      plan->description = op.description;
      plan->hidden = ext->hidden;
      plan->aliases = std::move(ext->aliases);
      plan->handler = found->second;
      any_group = any_group || !ext->group.empty();
      walked.push_back(Walked{std::move(plan), std::move(ext->group),
                              op.tags.empty() ? std::string_view() : op.tags.front(), op.operation_id});
    }
  }
  Attach(root, doc, walked, !any_group, true, log);
  return base::Ok();
}

}  // namespace vandra
