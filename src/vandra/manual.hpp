// What the manual pages of operation commands say beyond their help: the
// operation's description and, for an operation with a request body, the
// body's fields from its schema in the description and an example body made
// from them. Made only when the pages are written.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.hpp"
#include "json/value.hpp"

namespace vandra {

// One field of a request body.
struct BodyField {
  // The member's name; a field of the objects a list holds is named
  // "list[].field", of an object member "object.field".
  std::string name;
  // The schema's type words joined by " or " ("string or null"), a list's
  // as "array of <item type>", with the format in parentheses
  // ("string (date)"); empty when the schema names no type.
  std::string type;
  bool required = false;
  std::string description;
  // The allowed values ("enum"), strings as they are, others as JSON text.
  std::vector<std::string> values;
  // The default value as JSON text (strings as they are); empty when none.
  std::string default_value;
};

struct BodyDoc {
  // The members of the body's object schema in document order, each
  // followed by the fields of its own object or of its list's objects (to
  // four levels down); empty for a body that is not an object.
  std::vector<BodyField> fields;
  // An example body, indented JSON: each member's own example, default,
  // constant or first allowed value, else a value of its type.
  std::string example;
};

// The body of the operation `method` (the lower-case key, "post") of
// `path` in `document`, the whole description decoded: its JSON schema
// ("application/json", else the first content type), with "$ref"s followed
// and the parts of "allOf" merged. nullopt when the operation, its body or
// the schema is not there.
std::optional<BodyDoc> DescribeBody(const json::Value& document, std::string_view path, std::string_view method);

// The whole description decoded when a manual page first asks for it, and
// kept for the next; shared by the commands of one document, whose text
// must outlive it.
class LazyDocument {
 public:
  explicit LazyDocument(std::string_view source) : source_(source) {}
  // The decoded document; nullptr when there is no text or it does not
  // decode.
  const json::Value* Get();

 private:
  std::string_view source_;
  bool tried_ = false;
  std::optional<json::Value> value_;
};

// The body flag of an operation command, as its manual tells of it.
struct BodyFlagInfo {
  std::string_view name;   // "vandra-data" unless the description names it
  std::string_view alias;  // the hidden short name, "data" (-d)
  bool required = false;
};

// The manual's text of one operation command: `description` (the
// operation's), and with a body flag, its alias among the options and a
// REQUEST BODY section: how to give the body, then, when `document` holds
// its schema, an example and the fields.
cli::ManualText OperationManual(std::string_view description, const std::optional<BodyFlagInfo>& body,
                                const json::Value* document, std::string_view method, std::string_view path);

}  // namespace vandra
