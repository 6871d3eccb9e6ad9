// What the parts of the reader share: the walk of `paths` (walk.cpp), the
// references (references.cpp), the version checks (version.cpp) and the
// entry (reader.cpp). simdjson stays inside the openapi library.
#pragma once

#include <simdjson.h>

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.hpp"
#include "openapi/document.hpp"

namespace openapi::internal {

namespace od = simdjson::ondemand;

// Texts of the model that had to be unescaped; the other texts view the
// document. A deque, so that growing it moves no text already viewed.
using Texts = std::deque<std::string>;

// Errors come in two kinds: the bytes are no JSON (their message starts with
// kSyntaxPrefix, and the reader refuses the document as it is), or the JSON
// is no usable OpenAPI model (the reader says so around the message).
inline constexpr std::string_view kSyntaxPrefix = "invalid JSON: ";
inline bool IsSyntaxError(const base::Error& error) { return error.message.rfind(kSyntaxPrefix, 0) == 0; }

// The error of a simdjson call at `where`: a value of the wrong type is a
// model error, anything else a syntax error.
base::Unexpected FromCode(simdjson::error_code code, std::string_view where, std::string_view expected);

// Quotes a name for a location in an error message.
std::string Quoted(std::string_view s);

// Where a value stands in the document, as a chain of stack frames; turned
// into text only when an error is reported, so the walk allocates nothing
// for it.
struct Loc {
  enum class Kind { kRoot, kMember, kIndex, kKey };
  const Loc* parent = nullptr;
  Kind kind = Kind::kRoot;
  std::string_view name;
  std::size_t index = 0;

  Loc Member(std::string_view member) const { return Loc{this, Kind::kMember, member, 0}; }
  Loc Index(std::size_t i) const { return Loc{this, Kind::kIndex, {}, i}; }
  Loc Key(std::string_view key) const { return Loc{this, Kind::kKey, key, 0}; }
  std::string Text() const;
};

inline Loc RootLoc(std::string_view name) { return Loc{nullptr, Loc::Kind::kRoot, name, 0}; }

// Early return from a function returning a base::Result or Status when a
// simdjson call fails.
#define OA_CHECK(expr, where, expected)                                                                 \
  do {                                                                                                  \
    auto oa_code_ = (expr);                                                                             \
    if (oa_code_ != simdjson::SUCCESS) return ::openapi::internal::FromCode(oa_code_, where, expected); \
  } while (0)

// Raw JSON text of a value: the whole bracketed text of a container, the
// token of a scalar. Consumes the value.
simdjson::error_code RawOf(od::value& value, std::string_view& raw);

// Nesting deeper than this is refused when decoding an extension value:
// the parser does not limit the depth of values it only skips, and
// decoding recurses.
inline constexpr int kMaxDecodeDepth = kMaxExtensionDepth;

// Decodes one value into a json::Value (numbers as doubles; a repeated key
// keeps its first place and its last value), or, with `out` null, only
// checks that it decodes (no allocation for the tree). `depth` is the
// value's nesting below the extension (1 for the extension's own value).
simdjson::error_code DecodeValue(od::value& in, json::Value* out, int depth);

// A schema as written: its own type list, or what its type can be worked
// out from when it has none.
struct SchemaDraft {
  std::vector<std::string> types;  // "type"
  std::string ref;                 // "$ref"
  // Types of the values of "enum" and "const", and the types of the inline
  // parts of "allOf", "oneOf" and "anyOf".
  std::vector<std::string> hints;
  // The values of its own "enum" as a command line gives them (null and
  // containers left out).
  std::vector<std::string> values;
  // References among those parts, whose types count as hints too.
  std::vector<std::string> part_refs;
};

// The type list of a schema whose referenced parts gave `part_types`: its
// own list; else the one scalar type its hints agree on ("integer" and
// "number" agree on "number"; "null" counts for nothing); else none.
std::vector<std::string> SchemaTypeList(const SchemaDraft& schema, const std::vector<std::string>& part_types);

// A parameter as written, before its references are followed.
struct ParamDraft {
  Parameter param;
  std::string ref;  // "$ref" of the parameter itself
  SchemaDraft schema;
  // The schema's own types have moved to `param.types`.
  bool HasReferences() const { return !ref.empty() || !schema.ref.empty() || !schema.part_refs.empty(); }
};

struct BodyDraft {
  RequestBody body;
  std::string ref;
};

// An operation as read: its model, with the parameters and the request body
// as written, and the drafts of those that still have references to follow
// (none, in most documents), by their place in the operation's list.
struct OperationDraft {
  Operation op;
  // Which line of its path item's method keys the method key is on: keys
  // that share a line are put in the order of their methods.
  std::size_t row = 0;
  std::vector<std::pair<std::size_t, ParamDraft>> param_refs;
  std::string body_ref;
};

// A path item as read: its operations in the order of their method keys,
// its own parameters, and its "$ref".
struct PathItemDraft {
  std::vector<OperationDraft> operations;
  std::vector<ParamDraft> parameters;
  std::string ref;
};

// What the reads below share: where unescaped texts go, and the failure of
// the read that returned false. The reads return a plain bool so that the
// walk of a large document builds no error value, location text or message
// unless something fails.
struct WalkContext {
  explicit WalkContext(Texts& texts_in) : texts(texts_in) {}
  Texts& texts;
  base::Error error;  // set when a read returns false

  // Whether extension values are decoded as the walk meets them, from the
  // parse it already has; otherwise they are only skipped and their raw
  // text is kept for a Decoder. Extensions whose key starts with
  // `decoded_prefix` (when not empty) keep their value, the others are only
  // checked.
  bool decode_extensions = false;
  std::string_view decoded_prefix;
  // Set when the walk stopped because an extension value did not decode:
  // the value may have left the parse anywhere, so nothing read after it
  // can be trusted, and the document has to be walked again without
  // decoding.
  bool extension_failed = false;

  base::Unexpected Failure() const { return base::Fail(error); }
};

// Each read fills `out` from the value at `at`; false on failure, with the
// reason in `cx.error`.
bool ReadParameter(WalkContext& cx, od::value& value, const Loc& at, ParamDraft& out);
bool ReadRequestBody(WalkContext& cx, od::value& value, const Loc& at, BodyDraft& out);
bool ReadSchema(WalkContext& cx, od::value& value, const Loc& at, SchemaDraft& out);
// Reads one path item object.
bool ReadPathItem(WalkContext& cx, od::value& value, const Loc& at, PathItemDraft& out);

// Follows local references ("#/a/b") in a document held in memory: each
// container on the way to a target is indexed once (member name -> raw JSON
// text, views into the document), so many references cost one pass over the
// containers they point into, not one pass over the whole document each.
class References {
 public:
  // `capacity` readable bytes start at `data`, the document's `size` bytes
  // and padding behind them.
  References(const char* data, std::size_t size, std::size_t capacity, Texts& texts)
      : data_(data), size_(size), capacity_(capacity), texts_(texts), work_limit_(WorkLimit(size)),
        work_left_(work_limit_) {}

  // How many bytes of targets all references of a document of `size` bytes
  // may read in all: far more than any real description needs, even one
  // that names each of its schemas from many places.
  static std::size_t WorkLimit(std::size_t size) { return 16 * size + (std::size_t{64} << 20); }

  // The parameter, request body or schema types that a draft stands for,
  // following its references; fails on a dangling, circular, foreign or
  // too long chain of references.
  base::Result<Parameter> FinishParameter(ParamDraft draft);
  base::Result<RequestBody> FinishBody(BodyDraft draft);
  // Adds to `item` the operations and parameters of the path item that its
  // "$ref" names, and so on down the chain; what `item` has wins. The
  // references of the added parameters and bodies are left in their drafts.
  base::Status FollowPathItem(PathItemDraft& item);

 private:
  base::Result<Parameter> FinishParameter(ParamDraft draft, std::vector<std::string>& chain);
  base::Result<RequestBody> FinishBody(BodyDraft draft, std::vector<std::string>& chain);
  base::Result<std::vector<std::string>> SchemaTypes(const SchemaDraft& schema, std::vector<std::string>& chain);
  base::Result<std::vector<std::string>> RefTypes(const std::string& ref, std::vector<std::string>& chain);
  // The "enum" values of the first schema along the "$ref" chain from
  // `ref` that has an "enum"; none when the chain breaks.
  std::vector<std::string> RefValues(const std::string& ref);
  // The raw text that a local reference points at.
  base::Result<std::string_view> Target(const std::string& ref);
  base::Result<std::string_view> ResolvePointer(const std::string& pointer);
  // Starts the helper parser on a view into the document buffer.
  simdjson::error_code Iterate(std::string_view raw, od::document& doc);
  // Starts the helper parser on the target of `ref` (its text `raw`, when
  // known); fails when the reads of all references together would pass the
  // work limit.
  base::Status Open(const std::string& ref, std::string_view what, od::document& doc, od::value& value,
                    std::string& where);
  base::Status Open(const std::string& ref, std::string_view raw, std::string_view what, od::document& doc,
                    od::value& value, std::string& where);

  // A target by its place in the document.
  struct TargetKey {
    const char* data;
    std::size_t size;
    bool operator==(const TargetKey& other) const { return data == other.data && size == other.size; }
  };
  struct TargetHash {
    std::size_t operator()(const TargetKey& key) const {
      return std::hash<const char*>()(key.data) ^ (std::hash<std::size_t>()(key.size) << 1);
    }
  };

  const char* data_;
  std::size_t size_;
  std::size_t capacity_;
  Texts& texts_;
  od::parser parser_;
  // Container pointer -> member name (or array index) -> raw text.
  std::unordered_map<std::string, std::unordered_map<std::string, std::string_view>> index_;
  std::unordered_map<std::string, std::string_view> resolved_;
  // What each target gave, once read: a schema's types, the "enum" values
  // its "$ref" chain leads to, a finished parameter.
  std::unordered_map<TargetKey, std::vector<std::string>, TargetHash> types_;
  std::unordered_map<TargetKey, std::vector<std::string>, TargetHash> values_;
  std::unordered_map<TargetKey, Parameter, TargetHash> params_;
  std::size_t work_limit_;
  std::size_t work_left_;
};

// The "openapi" and "swagger" members of a document, as far as read.
struct VersionMembers {
  std::optional<std::string> version;
  std::optional<std::string> swagger;
  bool version_not_text = false;

  // Takes one top-level member if it is one of the two; false for others.
  // Fails on bytes that are no JSON.
  base::Result<bool> Take(std::string_view key, od::value value);
  // Looks both up in a document whose walk stopped early, reading `text`
  // again with `parser` (`capacity` readable bytes from its start).
  void LookUp(od::parser& parser, std::string_view text, std::size_t capacity);
  // Refuses what is no OpenAPI 3.x document, each case with its message.
  base::Status Check() const;
};

}  // namespace openapi::internal
