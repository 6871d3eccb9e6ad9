// The model of an OpenAPI 3 document as the command generator reads it:
// paths in document order (extension members of `paths` left out, path
// item references followed), each path's operations in the order of their
// method keys, parameters and request bodies with references resolved, and
// extensions kept as raw JSON text, decoded by the walk when they can be
// (into json::Value, the program's one JSON value model).
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "json/value.hpp"

namespace openapi {

// One "x-..." member of an operation or request body. `raw` is the member's
// value as written in the document. It views the document's text, which
// the Document keeps (or, for a document read in place, the caller's
// bytes).
// LoadV3 decodes the values of the operations and request bodies it walks:
// when all of them decode, each has `decodes` set, and those whose key
// starts with the prefix LoadV3 was given also have their `value`.
// Otherwise, and for those it reaches by a reference, only `raw` is set:
// checked no further than its brackets, so that decoding it can fail. A
// Decoder uses what is set and parses `raw` only for the rest; whoever
// changes `raw` clears the other two.
struct Extension {
  Extension() = default;
  Extension(std::string key_in, std::string_view raw_in) : key(std::move(key_in)), raw(raw_in) {}

  std::string key;
  std::string_view raw;
  bool decodes = false;
  std::optional<json::Value> value;
};

// Decodes extensions with one parser kept for all of them, which saves
// setting a parser up per value when many are decoded in a row.
class Decoder {
 public:
  Decoder();
  ~Decoder();
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // Decodes the raw value of `ext` (its `value` when it has one). Fails
  // with a message naming its key when the text is not one valid JSON
  // value, or when it nests deeper than kMaxExtensionDepth (see
  // IsTooDeep). Numbers are doubles; an object that repeats a key keeps
  // the key's first place and its last value, as json::Value has it.
  base::Result<json::Value> Decode(const Extension& ext);
  // Whether Decode would succeed, without building the value (nothing to
  // do when `ext` is known to decode).
  base::Status Check(const Extension& ext);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Containers nested deeper than this in an extension value are refused:
// decoding recurses.
inline constexpr int kMaxExtensionDepth = 256;

// Whether `error`, from a Decoder, refuses a value for nesting deeper than
// kMaxExtensionDepth.
bool IsTooDeep(const base::Error& error);

// Texts of the model that are read as they stand (descriptions, summaries,
// operationIds) are views: into the document's text, like the extensions,
// or, when written with escapes, into the Document's own unescaped copies.
struct Parameter {
  std::string name;
  std::string in;  // "path", "query", "header", "cookie" or whatever the document says
  std::string_view description;
  bool required = false;
  bool has_schema = false;
  // The schema's type names; a single "type": "integer" is {"integer"}.
  // Without "type", the one scalar type that its "enum" or "const" values,
  // or the parts of its "allOf", "oneOf" or "anyOf", agree on.
  std::vector<std::string> types;
  // The values the schema's "enum" allows, as typed on a command line
  // (strings unescaped, numbers and booleans as written); empty when it has
  // none. Without an "enum" of its own, those of the schema its "$ref"
  // names, down the chain; the parts of "allOf", "oneOf" and "anyOf" are
  // not looked into.
  std::vector<std::string> values;
  // How a list value is written: "style" as given (empty when absent) and
  // "explode" when given.
  std::string style;
  std::optional<bool> explode;
};

struct RequestBody {
  std::string_view description;
  bool required = false;
  std::vector<Extension> extensions;
};

struct Operation {
  std::string method;  // the method key as written: "get", "post", ...
  std::string_view operation_id;
  std::string_view summary;
  std::string_view description;
  std::vector<std::string_view> tags;
  // The path item's own parameters first, unless one of the operation's
  // has the same name and location; then the operation's.
  std::vector<Parameter> parameters;
  std::optional<RequestBody> request_body;
  std::vector<Extension> extensions;
};

struct PathItem {
  std::string path;
  std::vector<Operation> operations;
};

struct Document {
  std::string version;  // the "openapi" member, e.g. "3.1.0"
  std::vector<PathItem> paths;
  // The copy of the text that extension values view, when LoadV3 had to
  // make one; empty when the document was read in place.
  std::shared_ptr<const std::string> text;
  // The whole text as read: a view of `text`, or of the caller's bytes for
  // a document read in place. For readers that need more of the document
  // than the model holds (the manual's account of request bodies).
  std::string_view source;
  // The texts that had to be unescaped, which views of the model may point
  // into; shared by copies of the Document.
  std::shared_ptr<const std::deque<std::string>> texts;
};

// Checks that `bytes` are an OpenAPI 3.x document and builds its model.
// Refuses input that is not JSON, has no "openapi" member, is a Swagger 2.0
// document or has a version other than 3.x, each with its own message.
// When the document passes the check but its model cannot be built (a
// member of the wrong type, a dangling or circular reference), fails with
// "Cannot create v3 model: " and the reason.
// When at least kInputPadding readable bytes follow `bytes` in memory and
// the caller says so with `readable_padding`, the document is read in place
// and its extensions view `bytes`, which must then outlive the Document;
// otherwise it is copied first, and the Document keeps the copy.
// Extensions whose key starts with a non-empty `decoded_prefix` get their
// decoded `value` when all extension values decode (see Extension).
// Decoding the extension values changes neither whether a document loads
// nor the error it fails with.
base::Result<Document> LoadV3(std::string_view bytes, std::size_t readable_padding = 0,
                              std::string_view decoded_prefix = {});

// Readable bytes after the input that let LoadV3 skip its copy.
inline constexpr std::size_t kInputPadding = 64;

}  // namespace openapi
