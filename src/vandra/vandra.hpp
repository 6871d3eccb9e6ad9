// The command generator: turns an OpenAPI 3 document into group commands,
// operation commands and their flags, each operation bound to a Handler
// taken from a handler map by operationId.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/logger.hpp"
#include "base/result.hpp"
#include "cli/command.hpp"
#include "openapi/document.hpp"

namespace vandra {

// The start of the keys of the extensions the generator reads itself
// ("x-cli-name", ...); worth handing to openapi::LoadV3 as the prefix of
// the values to decode.
inline constexpr std::string_view kExtensionPrefix = "x-cli-";

// The types of the parameters that get a flag: an array is a query
// parameter that takes a list of texts.
enum class ParamType { kString, kInteger, kNumber, kBoolean, kArray };

// The type's name as descriptions write it ("string", "integer", ...), and
// the type a name stands for (nullopt for any other name).
std::string_view ParamTypeName(ParamType type);
std::optional<ParamType> ParseParamType(std::string_view name);

// One parameter as the handler needs it: its name as sent, its type and
// the flag that gives its value.
struct ParamMeta {
  std::string name;
  ParamType type = ParamType::kString;
  // The flag's name when it is not `name`: a parameter named like a global
  // flag, or with control characters in its name, has a flag of another
  // name. Empty otherwise.
  std::string flag = {};
  // How an "array" parameter's values are sent: each in a pair of its own
  // ("s=a&s=b"), or all in one pair, written one after the other with
  // `separator` (already percent-encoded) between them ("s=a,b").
  bool explode = true;
  std::string_view separator = ",";

  const std::string& flag_name() const { return flag.empty() ? name : flag; }
};

// How a list operation pages: with limit and offset, with page and limit,
// or with limit and starting_after (the last record's id).
enum class PagingStyle { kOffset, kPage, kCursor };

// The style an "x-cli-paging" value names ("offset", "page", "cursor"), or
// nullopt.
std::optional<PagingStyle> ParsePagingStyle(std::string_view name);

// How a list operation pages ("x-cli-paging"): its style, and `page_size`
// the largest limit the operation allows.
struct PagingMeta {
  PagingStyle style = PagingStyle::kOffset;
  std::int64_t page_size = 0;
};

// The request of one operation as the handler gets it. `method` is the
// lower-case method key ("get"), `path` the path with the path parameters'
// values filled in.
struct HandlerData {
  std::string method;
  std::string path;
  std::vector<ParamMeta> path_params;
  std::vector<ParamMeta> query_params;
  std::vector<ParamMeta> header_params;
  std::vector<ParamMeta> cookie_params;
  // Present when the operation has a request body: the body flag's name,
  // type "string".
  std::optional<ParamMeta> request_body_param;
  // Present when the operation's list answer pages and its paging
  // parameters are query parameters; its command then has --paginate and
  // --max-items.
  std::optional<PagingMeta> paging;
};

// The "x-cli-paging" extension of `op`: nullopt when it has none; fails
// when its value cannot be read.
base::Result<std::optional<PagingMeta>> ReadPaging(const openapi::Operation& op);

// The query parameters a paging style reads: the page size first, then the
// starting point.
std::vector<std::string_view> PagingParams(PagingStyle style);

// Sends one operation's request: the running command, its positional
// arguments and the operation's HandlerData.
using Handler = std::function<base::Status(cli::Command&, const cli::Args&, HandlerData)>;
// operationId -> Handler; looked up by views of the document's texts.
using HandlerMap = std::map<std::string, Handler, std::less<>>;

// How BootstrapV3Commands treats what the handler map cannot bind.
struct Options {
  // When set, an operation without an operationId is bound to this handler
  // and, without "x-cli-name", named from its method and path
  // ("get-starships-uid" for GET /starships/{uid}), with "-2", "-3"... added
  // where that name is taken in its group; one warning says how many were
  // named so. When not set, such an operation has no handler, as any id the
  // map lacks.
  Handler unnamed;
};

// Adds one command per operation of `doc` that is not ignored and has a
// handler: ungrouped ones directly under `root` as they come, then one group
// command per group, in the order of each group's first operation. Groups
// are the operations' "x-cli-group" values; a document without any
// "x-cli-group" is grouped by each operation's first tag instead. A command
// whose name is already taken in its group is skipped with a warning.
// Each operation is decided once, during the walk, which writes all the
// warnings to `log`; its command and flags are built from that decision when
// they are first needed.
// A parameter named like one of the root's persistent flags (or "help")
// gets a flag named after its location and name ("--query-api-key"), with
// a warning, so that the global flag keeps its meaning; the body flag
// likewise ("--body-output"). Texts taken from the description for names,
// help and completion have their control characters shown
// (base::ShowControls; in names, tabs and line feeds too); a value with
// control characters is not offered for completion.
// Stops at the first extension that cannot be decoded and returns its
// error; ungrouped commands planned before then are attached, no group
// command is. When that extension nests deeper than the reader allows, a
// warning names the limit and its place. The first form keeps a copy of
// `doc`.
base::Status BootstrapV3Commands(cli::Command& root, const HandlerMap& handlers, const openapi::Document& doc,
                                 base::Logger& log, const Options& options = {});
base::Status BootstrapV3Commands(cli::Command& root, const HandlerMap& handlers,
                                 std::shared_ptr<const openapi::Document> doc, base::Logger& log,
                                 const Options& options = {});

// Commands prepared ahead of time: what BootstrapV3Commands decides at
// every start, worked out once (when the program is built, for its
// built-in description) and kept with the description's packed model
// (openapi/packed.hpp). Attaching them writes the warnings and adds the
// group commands without reading the description; a group's commands are
// planned from their packed operations when the group is first entered.

// The handler map of the operations of `doc`; asked for each group's
// operations when their commands are built.
using HandlersFor = std::function<HandlerMap(const openapi::Document& doc)>;

// Walks `doc` as BootstrapV3Commands does, as if the root had no global
// flags, and returns what attaching needs: the warnings without their time
// stamps, the groups and their commands' names, the names taken for free
// of global flags, and the packed model. Fails where BootstrapV3Commands
// would stop.
base::Result<std::string> PrepareCommands(const openapi::Document& doc, const HandlerMap& handlers,
                                          const Options& options = {});

// Attaches the commands `prepared` holds under `root` as BootstrapV3Commands
// would attach those of the description they were prepared from, given
// the handler maps `handlers_for` gives and the same options: the same
// commands, flags, help, completion and manual pages. Its warnings go to
// `warnings`, each line with `stamp` in front in place of the logger's
// time stamp. `source` is the description's text, which manual pages read;
// it must outlive the commands, as must `prepared`.
// Fails without attaching or writing anything when `prepared` is damaged,
// was made with other options, or does not fit `root`: the walk took a
// name for a flag that is one of root's global flags. The caller then
// walks the description itself.
base::Status AttachPreparedCommands(cli::Command& root, std::string_view prepared, std::string_view source,
                                    HandlersFor handlers_for, base::Writer& warnings, std::string_view stamp,
                                    const Options& options = {});

// `value` as one path segment: every byte other than A-Z a-z 0-9 - . _ ~
// written as %XX with upper-case hex digits.
std::string EscapePathSegment(std::string_view value);

}  // namespace vandra
