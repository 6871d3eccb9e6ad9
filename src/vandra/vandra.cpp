#include "vandra/vandra.hpp"

#include <algorithm>
#include <cctype>
#include <memory>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/text.hpp"
#include "cli/errors.hpp"
#include "cli/values.hpp"
#include "openapi/packed.hpp"
#include "vandra/manual.hpp"

namespace vandra {
namespace {

constexpr std::string_view kDefaultBodyFlag = "vandra-data";
// The hidden short name every operation with a body also takes its body by.
constexpr std::string_view kBodyAlias = "data";
constexpr char kBodyAliasShorthand = 'd';
constexpr std::string_view kDryRunFlag = "dry-run";
// The type of a query parameter that takes a list.
constexpr std::string_view kArrayType = "array";

// A text of the description as help and manual pages show it: its control
// characters written visibly, as those of a server's answer are.
std::string VisibleText(std::string_view text) {
  if (!base::HasControls(text)) return std::string(text);
  return base::ShowControls(text);
}

// Whether a name needs VisibleName to change it.
bool NameHasControls(std::string_view name) {
  return name.find('\n') != std::string_view::npos || base::HasControls(name, base::Tabs::kShow);
}

// A name from the description (of a command, group, alias or flag) as the
// command line gets it: one word on one line, so tabs and line feeds are
// written visibly too; completion lists one name per line.
std::string VisibleName(std::string_view name) {
  if (!NameHasControls(name)) return std::string(name);
  std::string out;
  for (std::size_t at = 0; at <= name.size();) {
    std::size_t end = std::min(name.find('\n', at), name.size());
    out += base::ShowControls(name.substr(at, end - at), base::Tabs::kShow);
    if (end < name.size()) out += "\\n";
    at = end + 1;
  }
  return out;
}

std::string VisibleName(std::string&& name) {
  if (!NameHasControls(name)) return std::move(name);
  return VisibleName(std::string_view(name));
}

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
base::Result<PagingMeta> ParsePaging(const std::string& key, const json::Value& value) {
  constexpr std::string_view kExpected =
      "an object with \"style\" (\"offset\", \"page\" or \"cursor\") and \"page-size\" (a whole number from 1)";
  TESSARO_TRY(ExpectKind(value.is_object(), key, kExpected));
  PagingMeta paging;
  std::optional<PagingStyle> style;
  if (const json::Value* name = value.Find("style"); name != nullptr && name->is_string()) {
    style = ParsePagingStyle(name->as_string());
  }
  if (const json::Value* size = value.Find("page-size"); size != nullptr && size->is_number()) {
    const double number = size->as_number();
    // Whole numbers up to 2^53, which a double holds exactly.
    if (number >= 1 && number <= 9007199254740992.0 &&
        number == static_cast<double>(static_cast<std::int64_t>(number))) {
      paging.page_size = static_cast<std::int64_t>(number);
    }
  }
  TESSARO_TRY(ExpectKind(style && paging.page_size > 0, key, kExpected));
  paging.style = *style;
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
    json::Value decoded;
    const json::Value* found = ext.value ? &*ext.value : nullptr;
    if (found == nullptr) {
      auto fresh = decoder.Decode(ext);
      if (!fresh) return base::Fail(fresh.error());
      decoded = std::move(*fresh);
      found = &decoded;
    }
    const json::Value& value = *found;
    // Compared as views: a view compares its length first.
    const std::string_view key = ext.key;
    if (key == "x-cli-name" || key == "x-cli-group") {
      TESSARO_TRY(ExpectKind(value.is_string(), ext.key, "a string"));
      (key == "x-cli-name" ? out.name : out.group) = std::string(value.as_string());
    } else if (key == "x-cli-hidden" || key == "x-cli-ignored") {
      TESSARO_TRY(ExpectKind(value.is_bool(), ext.key, "a boolean"));
      (key == "x-cli-hidden" ? out.hidden : out.ignored) = value.as_bool();
    } else if (key == "x-cli-aliases") {
      TESSARO_TRY(ExpectKind(value.is_array(), ext.key, "a list of strings"));
      std::vector<std::string> aliases;
      for (const json::Value& item : value.items()) {
        TESSARO_TRY(ExpectKind(item.is_string(), ext.key, "a list of strings"));
        aliases.emplace_back(item.as_string());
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
// warning when there is no schema; "" when the list is empty. `id` names
// the operation in the warning.
std::string getParamType(const openapi::Parameter& param, std::string_view id, base::Logger& log) {
  if (!param.has_schema) {
    log.Warn("No type set for param, defaulting to string", {{"param", param.name}, {"id", id}});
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

// The name of an operation without an operationId: its method and the
// words of its path, joined by hyphens ("get-starships-uid" for GET
// /starships/{uid}). Letters, digits, "_" and bytes of UTF-8 characters
// make words; anything else parts them.
std::string OperationName(std::string_view method, std::string_view path) {
  std::string out(method);
  bool in_word = false;
  for (char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    const bool word = std::isalnum(byte) != 0 || c == '_' || byte >= 0x80;
    if (word && !in_word) out += '-';
    if (word) out += c;
    in_word = word;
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
  const cli::Flag* flag = cmd.LookupFlag(param.flag_name());
  switch (param.type) {
    case ParamType::kString:
      return flag != nullptr && flag->kind() == cli::FlagKind::kString ? flag->string_value() : std::string();
    case ParamType::kInteger:
      return std::to_string(flag != nullptr && flag->kind() == cli::FlagKind::kInt ? flag->int_value() : 0);
    case ParamType::kNumber:
      return cli::FormatFloat(flag != nullptr && flag->kind() == cli::FlagKind::kFloat ? flag->float_value() : 0.0);
    case ParamType::kBoolean:
      return flag != nullptr && flag->kind() == cli::FlagKind::kBool && flag->bool_value() ? "true" : "false";
    case ParamType::kArray:
      break;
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
      return base::Fail("path parameter \"" + VisibleName(param.name) + "\" cannot be \"" + value +
                        "\": it would change the path of the request");
    }
    ReplaceAll(data.path, "{" + param.name + "}", EscapePathSegment(value));
  }
  return base::Ok();
}

// A parameter that gets a flag, the flag's type and its name.
struct FlagSpec {
  const openapi::Parameter* param = nullptr;
  std::string_view type;
  std::string name;
};

// A path parameter that positional arguments fill: its name and its flag's.
struct Positional {
  std::string name;
  std::string flag;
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
  // Whether `name` was made from the method and path, for want of an
  // operationId.
  bool derived_name = false;
  std::string_view short_desc;
  std::string_view description;  // the operation's, for the manual
  bool hidden = false;
  std::vector<std::string> aliases;
  std::shared_ptr<const HandlerData> request;
  std::vector<FlagSpec> flags;
  std::optional<BodyFlag> body;
  // Placeholders of the path that no flag fills.
  std::vector<std::string> unfilled;
  // The path parameters in the order of their placeholders in the path,
  // each once: what positional arguments fill.
  std::vector<Positional> positional;
  Handler handler;
  // The operation's place in the document, counting from 0 in document
  // order: what prepared commands name it by.
  std::size_t op_index = 0;
};

// How an "array" query parameter is sent, by its "style" and "explode":
// "form" (the default) explodes unless told otherwise and separates with
// commas; "spaceDelimited" and "pipeDelimited" explode only when told.
// False for a style that a query list cannot have.
bool ReadListForm(const openapi::Parameter& param, ParamMeta& meta) {
  const std::string_view style = param.style;
  if (style.empty() || style == "form") {
    meta.separator = ",";
  } else if (style == "spaceDelimited") {
    meta.separator = "%20";
  } else if (style == "pipeDelimited") {
    meta.separator = "|";
  } else {
    return false;
  }
  meta.explode = param.explode.value_or(style.empty() || style == "form");
  return true;
}

// The names every command already has a flag of: the root's persistent
// flags and the help flag.
class GlobalNames {
 public:
  explicit GlobalNames(const cli::Command& root) : root_(&root) {}
  // No global flag but help, as commands prepared ahead of time are
  // planned: they then fit any root whose global flags are none of the
  // names asked about, which `asked` notes when given.
  explicit GlobalNames(std::set<std::string, std::less<>>* asked = nullptr) : asked_(asked) {}

  bool Has(std::string_view name) const {
    if (asked_ != nullptr) asked_->emplace(name);
    return name == "help" || (root_ != nullptr && root_->PersistentFlags().Lookup(name) != nullptr);
  }

 private:
  const cli::Command* root_ = nullptr;
  std::set<std::string, std::less<>>* asked_ = nullptr;
};

// The name of a flag that would be called `wanted`: `wanted` with its
// control characters shown; for a global flag's name, `prefix`-`wanted`
// instead ("query-api-key"), with "-2", "-3"... added until `taken` says
// it is free, and a warning naming the operation by `id`.
template <typename Taken>
std::string FlagName(std::string_view wanted, std::string_view prefix, const GlobalNames& globals, Taken&& taken,
                     std::string_view id, base::Logger& log) {
  std::string name = VisibleName(wanted);
  if (!globals.Has(name)) return name;
  const std::string stem = VisibleName(prefix) + "-" + name;
  name = stem;
  for (int n = 2; globals.Has(name) || taken(name); ++n) name = stem + "-" + std::to_string(n);
  log.Warn("Flag named like a global flag, renamed", {{"name", wanted}, {"flag", name}, {"id", id}});
  return name;
}

// Plans one operation: its request, its flags, its body flag, with their
// warnings, which name the operation by `id`. Fails when the request
// body's extensions cannot be decoded.
base::Status PlanRequest(const openapi::PathItem& item, const openapi::Operation& op, std::string_view id,
                         PlannedCommand& plan, base::Logger& log, openapi::Decoder& decoder,
                         std::optional<PagingMeta> paging, const GlobalNames& globals) {
  auto data = std::make_shared<HandlerData>();
  data->method = op.method;
  data->path = item.path;
  plan.flags.reserve(op.parameters.size());
  // Most parameters are query parameters: their list is made once.
  data->query_params.reserve(static_cast<std::size_t>(
      std::count_if(op.parameters.begin(), op.parameters.end(),
                    [](const openapi::Parameter& param) { return std::string_view(param.in) == "query"; })));
  // Whether a renamed flag's name is taken by a parameter of the operation.
  auto taken = [&](const std::string& name) {
    return std::any_of(op.parameters.begin(), op.parameters.end(),
                       [&](const openapi::Parameter& param) { return param.name == name; }) ||
           std::any_of(plan.flags.begin(), plan.flags.end(), [&](const FlagSpec& spec) { return spec.name == name; });
  };
  for (const openapi::Parameter& param : op.parameters) {
    std::string type = getParamType(param, id, log);
    const std::string_view in = param.in;
    ParamMeta meta;
    std::string_view flag_type = FlagType(type);
    if (flag_type.empty() && type == kArrayType && in == "query" && ReadListForm(param, meta)) flag_type = kArrayType;
    if (flag_type.empty()) {
      log.Warn("TODO: Unhandled param", {{"name", param.name}, {"type", type}});
      continue;
    }
    std::string flag = FlagName(param.name, in, globals, taken, id, log);
    meta.name = param.name;
    meta.type = ParseParamType(type).value_or(ParamType::kString);
    if (flag != param.name) meta.flag = flag;
    plan.flags.push_back(FlagSpec{&param, flag_type, std::move(flag)});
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
      log.Warn("No name set of requestBody, defaulting to " + std::string(kDefaultBodyFlag), {{"id", id}});
    } else {
      body.name = FlagName(body.name, "body", globals, taken, id, log);
    }
    data->request_body_param = ParamMeta{body.name, ParamType::kString};
    plan.body = std::move(body);
  }
  if (paging) {
    // Paging needs its parameters in the query; without them the command
    // is left as it is.
    for (std::string_view name : PagingParams(paging->style)) {
      bool found = std::any_of(data->query_params.begin(), data->query_params.end(),
                               [&](const ParamMeta& param) { return param.name == name; });
      if (!found) {
        log.Warn("Paging parameter missing, no --paginate", {{"name", name}, {"id", id}});
        paging.reset();
        break;
      }
    }
    data->paging = std::move(paging);
  }
  ForEachPlaceholder(item.path, [&](std::string_view name) {
    auto filled = std::find_if(data->path_params.begin(), data->path_params.end(),
                               [&](const ParamMeta& param) { return param.name == name; });
    if (filled != data->path_params.end()) {
      bool listed = std::any_of(plan.positional.begin(), plan.positional.end(),
                                [&](const Positional& have) { return have.name == name; });
      if (!listed) plan.positional.push_back(Positional{std::string(name), filled->flag_name()});
      return;
    }
    log.Warn("No flag fills path parameter, requests will be refused", {{"name", name}, {"id", id}});
    plan.unfilled.push_back(VisibleName(name));
  });
  plan.request = std::move(data);
  return base::Ok();
}

// The values completion offers for a parameter: those its schema allows,
// leaving out any with control characters, which could not be offered as
// they are.
std::vector<std::string> CompletionValues(const std::vector<std::string>& values) {
  std::vector<std::string> out;
  out.reserve(values.size());
  for (const std::string& value : values) {
    if (!NameHasControls(value)) out.push_back(value);
  }
  return out;
}

void DefineFlags(cli::Command& cmd, const PlannedCommand& plan) {
  cli::FlagSet& flags = cmd.Flags();
  for (const FlagSpec& spec : plan.flags) {
    const openapi::Parameter& param = *spec.param;
    std::string usage = VisibleText(param.description);
    cli::Flag* flag = nullptr;
    if (spec.type == "string") {
      flag = flags.String(spec.name, '\0', "", std::move(usage));
    } else if (spec.type == "integer") {
      flag = flags.Int(spec.name, '\0', 0, std::move(usage));
    } else if (spec.type == "number") {
      flag = flags.Float(spec.name, '\0', 0.0, std::move(usage));
    } else if (spec.type == "boolean") {
      flag = flags.Bool(spec.name, '\0', false, std::move(usage));
    } else if (spec.type == kArrayType) {
      // Repeated, or with the values separated by commas.
      flag = flags.StringList(spec.name, '\0', {}, std::move(usage));
    }
    // A second parameter of the same name gets no flag of its own (the
    // first one's flag serves both); only a flag defined here is marked.
    if (param.required && flag != nullptr) flag->SetRequired(true);
    // Completion offers the values the parameter's schema allows.
    if (flag != nullptr && flag->kind() != cli::FlagKind::kBool) flag->SetValues(CompletionValues(param.values));
  }
  if (plan.body) {
    cli::Flag* defined = flags.String(plan.body->name, '\0', "", VisibleText(plan.body->usage));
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
  for (const Positional& param : plan.positional) {
    cli::Flag* flag = cmd.Flags().Lookup(param.flag);
    if (flag == nullptr) continue;
    if (flag->changed()) {
      return base::Fail("path parameter \"" + VisibleName(param.name) + "\" given both as --" + param.flag +
                        " and as an argument");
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
      .SetShort(VisibleText(plan->short_desc))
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

  // Whether `group` has a command named `name`.
  bool Has(const std::string& group, std::string_view name) const {
    auto at = index_.find(group);
    if (at == index_.end()) return false;
    const Plans& plans = groups_[at->second].plans;
    return std::any_of(plans.begin(), plans.end(), [&](const auto& have) { return have->name == name; });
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

// When `error` stopped the walk at an extension of `op` nested deeper
// than the reader decodes, warns with the limit and the extension's place:
// the commands after it are missing, and nothing else would say why.
void WarnTooDeep(const openapi::PathItem& item, const openapi::Operation& op, const base::Error& error,
                 openapi::Decoder& decoder, base::Logger& log) {
  if (!openapi::IsTooDeep(error)) return;
  std::string where;
  auto find = [&](const std::vector<openapi::Extension>& extensions, std::string_view prefix) {
    for (const openapi::Extension& ext : extensions) {
      if (auto checked = decoder.Check(ext); !checked && openapi::IsTooDeep(checked.error())) {
        where = std::string(prefix) + ext.key;
        return true;
      }
    }
    return false;
  };
  if (!find(op.extensions, "") && op.request_body) find(op.request_body->extensions, "requestBody.");
  log.Warn("Extension nested too deeply, commands from here on and all groups are left out",
           {{"limit", std::to_string(openapi::kMaxExtensionDepth)},
            {"path", item.path},
            {"method", op.method},
            {"extension", where}});
}

// One operation as the walk planned it.
struct Walked {
  std::shared_ptr<PlannedCommand> plan;
  std::string group;
  std::string_view tag;
  std::string_view id;
};

// Plans one operation: its command, with its warnings, or nothing when it
// is ignored or has no handler (said in a warning). Fails when its
// extensions cannot be decoded.
base::Result<std::optional<Walked>> PlanOperation(const openapi::PathItem& item, const openapi::Operation& op,
                                                  const HandlerMap& handlers, const Options& options,
                                                  const GlobalNames& globals, openapi::Decoder& decoder,
                                                  base::Logger& log) {
  auto ext = ParseExtensions(op.extensions, decoder);
  if (!ext) return base::Fail(ext.error());
  if (ext->ignored) return std::optional<Walked>();
  const bool unnamed = op.operation_id.empty() && options.unnamed;
  std::string derived_name = unnamed && ext->name.empty() ? OperationName(op.method, item.path) : "";
  const std::string_view id = derived_name.empty() ? op.operation_id : std::string_view(derived_name);
  auto plan = std::make_shared<PlannedCommand>();
  TESSARO_TRY(PlanRequest(item, op, id, *plan, log, decoder, std::move(ext->paging), globals));
  const Handler* handler = unnamed ? &options.unnamed : nullptr;
  if (handler == nullptr) {
    auto found = handlers.find(op.operation_id);
    if (found == handlers.end()) {
      log.Warn("No handler defined, skipping", {{"id", op.operation_id}});
      return std::optional<Walked>();
    }
    handler = &found->second;
  }
  if (!derived_name.empty()) {
    plan->name = VisibleName(std::move(derived_name));
    plan->derived_name = true;
  } else {
    plan->name = VisibleName(ext->name.empty() ? CommandName(op.operation_id) : std::move(ext->name));
  }
  plan->short_desc = op.summary.empty() ? op.description : op.summary;
  plan->description = op.description;
  plan->hidden = ext->hidden;
  plan->aliases.reserve(ext->aliases.size());
  for (std::string& alias : ext->aliases) plan->aliases.push_back(VisibleName(std::move(alias)));
  plan->handler = *handler;
  return std::optional<Walked>(Walked{std::move(plan), VisibleName(std::move(ext->group)),
                                      op.tags.empty() ? std::string_view() : op.tags.front(), op.operation_id});
}

// Puts the plans in their groups: by their "x-cli-group", or with
// `by_tag` by their first tag; with `groups_too` false only the ungrouped
// ones are kept. A name made from a method and a path gets "-2", "-3"...
// where it is taken; another name already taken in its group is skipped
// with a warning.
std::vector<Grouping::Group> Group(std::vector<Walked>& walked, bool by_tag, bool groups_too, base::Logger& log) {
  Grouping grouping;
  if (by_tag) {
    for (Walked& one : walked) one.group = VisibleName(CommandName(one.tag));
  }
  // A name made from a method and a path gives way to every name the
  // description gives in its group.
  std::unordered_map<std::string, std::unordered_set<std::string>> given;
  if (std::any_of(walked.begin(), walked.end(), [](const Walked& one) { return one.plan->derived_name; })) {
    for (const Walked& one : walked) {
      if (!one.plan->derived_name) given[one.group].insert(one.plan->name);
    }
  }
  for (Walked& one : walked) {
    std::string group = std::move(one.group);
    if (!groups_too && !group.empty()) continue;
    if (one.plan->derived_name) {
      const std::string stem = one.plan->name;
      const auto& names = given[group];
      for (int n = 2; names.count(one.plan->name) != 0 || grouping.Has(group, one.plan->name); ++n) {
        one.plan->name = stem + "-" + std::to_string(n);
      }
    }
    if (!grouping.Add(group, one.plan)) {
      log.Warn("Command name already taken, skipping", {{"name", one.plan->name}, {"id", one.id}});
    }
  }
  return std::move(grouping.groups());
}

// What the walk of a description decided: its commands in their groups
// (those without a group first, under the name ""), and the failure that
// stopped it, after which only the commands without a group planned
// before it are kept.
struct Outline {
  std::vector<Grouping::Group> groups;
  base::Status status;
};

// Plans every operation of `doc`, writing the warnings to `log`.
Outline Walk(const openapi::Document& doc, const HandlerMap& handlers, const Options& options,
             const GlobalNames& globals, base::Logger& log) {
  std::vector<Walked> walked;
  bool any_group = false;
  std::size_t derived = 0;
  // Said once for all, after the warnings of the operations.
  auto warn_derived = [&] {
    if (derived == 0) return;
    log.Warn("No operationId, commands named from method and path", {{"count", std::to_string(derived)}});
  };
  openapi::Decoder decoder;
  std::size_t op_index = 0;
  for (const openapi::PathItem& item : doc.paths) {
    for (const openapi::Operation& op : item.operations) {
      auto planned = PlanOperation(item, op, handlers, options, globals, decoder, log);
      if (!planned) {
        warn_derived();
        WarnTooDeep(item, op, planned.error(), decoder, log);
        return Outline{Group(walked, false, false, log), base::Fail(planned.error())};
      }
      if (*planned) {
        Walked& one = walked.emplace_back(std::move(**planned));
        one.plan->op_index = op_index;
        if (one.plan->derived_name) ++derived;
        any_group = any_group || !one.group.empty();
      }
      ++op_index;
    }
  }
  warn_derived();
  return Outline{Group(walked, !any_group, true, log), base::Ok()};
}

// Whether a group lists anything: operation commands always run, so unless
// every one of them is hidden.
bool AnyVisible(const Plans& plans) {
  return std::any_of(plans.begin(), plans.end(), [](const auto& plan) { return !plan->hidden; });
}

// Adds the group command `name` under `root`; `add` adds its commands when
// they are first asked for.
void AddGroupCommand(cli::Command& root, const std::string& name, bool any_visible,
                     std::function<void(cli::Command&)> add) {
  auto command = std::make_unique<cli::Command>(name);
  command->SetShort("Operations on " + name);
  command->DeferCommands(std::move(add), any_visible);
  root.AddCommand(std::move(command));
}

// The commands of an outline under `root`, made from the plans of `doc`.
void Attach(cli::Command& root, const std::shared_ptr<const openapi::Document>& doc,
            std::vector<Grouping::Group>& groups) {
  auto decoded = std::make_shared<LazyDocument>(doc->source);
  for (Grouping::Group& group : groups) {
    if (group.name.empty()) {
      for (auto& plan : group.plans) root.AddCommand(BuildOperationCommand(doc, std::move(plan), decoded));
      continue;
    }
    const bool any_visible = AnyVisible(group.plans);
    AddGroupCommand(root, group.name, any_visible, [doc, decoded, plans = std::move(group.plans)](cli::Command& self) {
      for (const auto& plan : plans) self.AddCommand(BuildOperationCommand(doc, plan, decoded));
    });
  }
}

// What prepared commands note besides the packed model (openapi::Pack's
// note), in this order: the form's version; whether operations without an
// operationId were named (Options::unnamed); the warnings, each line as
// the logger writes it without the time stamp in front; the names the
// walk took for free of global flags; then each group (ungrouped commands
// first, as a group named ""): its name, whether it lists anything, and
// its commands, each the number of its operation and its name.
constexpr std::uint64_t kPreparedVersion = 1;

// What the commands of a prepared group are built from when they are
// first asked for.
struct Prepared {
  openapi::PackedDocument packed;
  std::string_view source;
  HandlersFor handlers_for;
  Options options;
  std::shared_ptr<LazyDocument> decoded;
};

// Adds under `parent` the commands `entries` lists (a group's part of the
// note): each planned again from its packed operation, as the walk planned
// it, named as the walk named it. Its warnings were said at the start.
void AddPreparedCommands(cli::Command& parent, const Prepared& prepared, std::string_view entries) {
  openapi::PackReader in(entries);
  std::size_t count = 0;
  if (!in.Size(count, in.left()) || count == 0) return;
  std::vector<std::size_t> ops(count);
  std::vector<std::string_view> names(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (!in.Size(ops[i], prepared.packed.operation_count()) || !in.Text(names[i])) return;
  }
  auto read = prepared.packed.Read(ops);
  // A note and a model that do not agree (a damaged image, which
  // AttachPreparedCommands checks the outline of) leave the group empty.
  if (!read) return;
  read->source = prepared.source;
  auto doc = std::make_shared<const openapi::Document>(std::move(*read));
  const HandlerMap handlers = prepared.handlers_for(*doc);
  // Planned as they were prepared: AttachPreparedCommands made sure that
  // the root's global flags change nothing.
  const GlobalNames globals;
  base::StringWriter said;
  base::Logger quiet(said, [] { return std::string(); });
  openapi::Decoder decoder;
  for (std::size_t i = 0; i < count; ++i) {
    const openapi::PathItem& item = doc->paths[i];
    auto planned = PlanOperation(item, item.operations.front(), handlers, prepared.options, globals, decoder, quiet);
    if (!planned || !*planned) continue;
    std::shared_ptr<PlannedCommand> plan = std::move((*planned)->plan);
    plan->name = std::string(names[i]);
    parent.AddCommand(BuildOperationCommand(doc, std::move(plan), prepared.decoded));
  }
}

// One group of the note.
struct PreparedGroup {
  std::string_view name;
  bool any_visible = false;
  std::string_view entries;
};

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

std::string_view ParamTypeName(ParamType type) {
  switch (type) {
    case ParamType::kString:
      return "string";
    case ParamType::kInteger:
      return "integer";
    case ParamType::kNumber:
      return "number";
    case ParamType::kBoolean:
      return "boolean";
    case ParamType::kArray:
      break;
  }
  return kArrayType;
}

std::optional<ParamType> ParseParamType(std::string_view name) {
  for (ParamType type :
       {ParamType::kString, ParamType::kInteger, ParamType::kNumber, ParamType::kBoolean, ParamType::kArray}) {
    if (ParamTypeName(type) == name) return type;
  }
  return std::nullopt;
}

std::optional<PagingStyle> ParsePagingStyle(std::string_view name) {
  if (name == "offset") return PagingStyle::kOffset;
  if (name == "page") return PagingStyle::kPage;
  if (name == "cursor") return PagingStyle::kCursor;
  return std::nullopt;
}

std::vector<std::string_view> PagingParams(PagingStyle style) {
  switch (style) {
    case PagingStyle::kOffset:
      return {"limit", "offset"};
    case PagingStyle::kPage:
      return {"limit", "page"};
    case PagingStyle::kCursor:
      break;
  }
  return {"limit", "starting_after"};
}

base::Status BootstrapV3Commands(cli::Command& root, const HandlerMap& handlers, const openapi::Document& doc,
                                 base::Logger& log, const Options& options) {
  return BootstrapV3Commands(root, handlers, std::make_shared<const openapi::Document>(doc), log, options);
}

base::Status BootstrapV3Commands(cli::Command& root, const HandlerMap& handlers,
                                 std::shared_ptr<const openapi::Document> doc, base::Logger& log,
                                 const Options& options) {
  Outline outline = Walk(*doc, handlers, options, GlobalNames(root), log);
  Attach(root, doc, outline.groups);
  return outline.status;
}

base::Result<std::string> PrepareCommands(const openapi::Document& doc, const HandlerMap& handlers,
                                          const Options& options) {
  std::set<std::string, std::less<>> asked;
  base::StringWriter warnings;
  base::Logger log(warnings, [] { return std::string(); });
  Outline outline = Walk(doc, handlers, options, GlobalNames(&asked), log);
  if (!outline.status) return base::Fail(outline.status.error());
  openapi::PackWriter note;
  note.Number(kPreparedVersion);
  note.Number(options.unnamed ? 1 : 0);
  note.Text(warnings.text());
  note.Number(asked.size());
  for (const std::string& name : asked) note.Text(name);
  note.Number(outline.groups.size());
  for (const Grouping::Group& group : outline.groups) {
    note.Text(group.name);
    note.Number(AnyVisible(group.plans) ? 1 : 0);
    openapi::PackWriter entries;
    entries.Number(group.plans.size());
    for (const auto& plan : group.plans) {
      entries.Number(plan->op_index);
      entries.Text(plan->name);
    }
    note.Text(entries.bytes());
  }
  return openapi::Pack(doc, note.bytes());
}

base::Status AttachPreparedCommands(cli::Command& root, std::string_view prepared, std::string_view source,
                                    HandlersFor handlers_for, base::Writer& warnings, std::string_view stamp,
                                    const Options& options) {
  auto packed = openapi::PackedDocument::Open(prepared);
  if (!packed) return base::Fail(packed.error());
  auto damaged = [] { return base::Fail("damaged prepared commands"); };
  openapi::PackReader note(packed->note());
  std::uint64_t version = 0;
  std::uint64_t unnamed = 0;
  std::string_view said;
  std::size_t asked = 0;
  if (!note.Number(version) || version != kPreparedVersion || !note.Number(unnamed) || !note.Text(said) ||
      !note.Size(asked, note.left())) {
    return damaged();
  }
  if ((unnamed != 0) != static_cast<bool>(options.unnamed)) {
    return base::Fail("prepared commands were made with other options");
  }
  // The walk took these names for free; a root with a global flag of one
  // of them would have its commands planned otherwise.
  for (std::size_t i = 0; i < asked; ++i) {
    std::string_view name;
    if (!note.Text(name)) return damaged();
    if (name != "help" && root.PersistentFlags().Lookup(name) != nullptr) {
      return base::Fail("prepared commands took the name of the global flag --" + std::string(name));
    }
  }
  std::size_t group_count = 0;
  if (!note.Size(group_count, note.left())) return damaged();
  std::vector<PreparedGroup> groups(group_count);
  for (PreparedGroup& group : groups) {
    std::uint64_t any_visible = 0;
    if (!note.Text(group.name) || !note.Number(any_visible) || !note.Text(group.entries)) return damaged();
    group.any_visible = any_visible != 0;
  }
  if (!note.AtEnd()) return damaged();

  // Each line as the logger writes it, time stamp in front, in one write.
  std::string lines;
  lines.reserve(said.size() + stamp.size() * static_cast<std::size_t>(std::count(said.begin(), said.end(), '\n')));
  for (std::size_t at = 0; at < said.size();) {
    const std::size_t end = std::min(said.find('\n', at), said.size() - 1) + 1;
    lines += stamp;
    lines += said.substr(at, end - at);
    at = end;
  }
  if (!lines.empty()) warnings.Write(lines);
  auto context = std::make_shared<const Prepared>(
      Prepared{std::move(*packed), source, std::move(handlers_for), options, std::make_shared<LazyDocument>(source)});
  for (const PreparedGroup& group : groups) {
    if (group.name.empty()) {
      AddPreparedCommands(root, *context, group.entries);
      continue;
    }
    AddGroupCommand(
        root, std::string(group.name), group.any_visible,
        [context, entries = group.entries](cli::Command& self) { AddPreparedCommands(self, *context, entries); });
  }
  return base::Ok();
}

}  // namespace vandra
