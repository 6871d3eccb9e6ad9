// The command generator: turns an OpenAPI 3 document into group commands,
// operation commands and their flags, each operation bound to a Handler
// taken from a handler map by operationId.
#pragma once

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

// One parameter as the handler needs it: its name (also its flag's name)
// and its type, one of "string", "integer", "number", "boolean".
struct ParamMeta {
  std::string name;
  std::string type;
};

// The request template of one operation. `method` is the lower-case method
// key ("get"), `path` the path template until the action fills it in.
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
};

// Sends one operation's request: the running command, its positional
// arguments and a copy of the operation's HandlerData.
using Handler = std::function<base::Status(cli::Command&, const cli::Args&, HandlerData)>;
// operationId -> Handler; looked up by views of the document's texts.
using HandlerMap = std::map<std::string, Handler, std::less<>>;

// The x-cli extensions of an operation or a request body.
struct Extensions {
  bool hidden = false;                // "x-cli-hidden"
  std::vector<std::string> aliases;   // "x-cli-aliases"
  std::string group;                  // "x-cli-group"
  bool ignored = false;               // "x-cli-ignored"
  std::string name;                   // "x-cli-name"
};

// Adds one command per operation of `doc` that is not ignored and has a
// handler: ungrouped ones directly under `root` as they come, then one group
// command per "x-cli-group" value, in the order of each group's first
// operation. Warnings go to `log`. Stops at the first extension that cannot
// be decoded and returns its error; ungrouped commands attached before then
// stay, no group command is attached.
// Each operation command keeps the document, from which it defines its flags
// when they are first asked for; all warnings are written during the walk.
// The first form keeps a copy of `doc`.
base::Status BootstrapV3Commands(cli::Command& root, const HandlerMap& handlers, const openapi::Document& doc,
                                 base::Logger& log);
base::Status BootstrapV3Commands(cli::Command& root, const HandlerMap& handlers,
                                 std::shared_ptr<const openapi::Document> doc, base::Logger& log);

// The steps of the walk, exposed for tests.

// Decodes every extension in order and reads the x-cli ones. Fails on the
// first value that cannot be decoded, or an x-cli value of the wrong type.
base::Result<Extensions> parseExtensions(const std::vector<openapi::Extension>& extensions);
// The same with a decoder that the caller keeps across calls.
base::Result<Extensions> parseExtensions(const std::vector<openapi::Extension>& extensions,
                                         openapi::Decoder& decoder);

// The first entry of the parameter schema's type list; "string" with a
// warning when there is no schema; "" when the list is empty.
std::string getParamType(const openapi::Parameter& param, const openapi::Operation& op, base::Logger& log);

// Defines one flag per parameter of a handled type on `cmd` and fills the
// four parameter lists of `data` (fillParamLists, then defineParamFlags).
void addParams(cli::Command& cmd, const openapi::Operation& op, HandlerData& data, base::Logger& log);
// The parameter lists of `data`, with the parameters' warnings.
void fillParamLists(const openapi::Operation& op, HandlerData& data, base::Logger& log);
// The parameters' flags on `cmd`, without warnings.
void defineParamFlags(cli::Command& cmd, const openapi::Operation& op);

// What the body flag is to be.
struct RequestBodyFlag {
  std::string name;
  std::string usage;
  bool required = false;
};

// Works out the body flag of an operation with a request body and sets
// `data.request_body_param`; nullopt without a request body. Fails when the
// body's extensions cannot be decoded.
base::Result<std::optional<RequestBodyFlag>> makeRequestBody(const openapi::Operation& op, HandlerData& data,
                                                             base::Logger& log);
base::Result<std::optional<RequestBodyFlag>> makeRequestBody(const openapi::Operation& op, HandlerData& data,
                                                             base::Logger& log, openapi::Decoder& decoder);

// Defines the body flag that makeRequestBody worked out on `cmd`.
void defineRequestBodyFlag(cli::Command& cmd, const RequestBodyFlag& flag);

// Defines the body flag on `cmd` (see makeRequestBody).
base::Status addRequestBody(cli::Command& cmd, const openapi::Operation& op, HandlerData& data, base::Logger& log);
base::Status addRequestBody(cli::Command& cmd, const openapi::Operation& op, HandlerData& data, base::Logger& log,
                            openapi::Decoder& decoder);

// Fills the path template of `data` from the path parameters' flags on
// `cmd`. Each value is rendered by its type and inserted as one path
// segment, percent-encoded. Never fails.
base::Status interpolatePath(cli::Command& cmd, HandlerData& data);

// `value` as one path segment: every byte other than A-Z a-z 0-9 - . _ ~
// written as %XX with upper-case hex digits.
std::string EscapePathSegment(std::string_view value);

}  // namespace vandra
