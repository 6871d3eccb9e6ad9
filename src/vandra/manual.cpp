/*
 * Builds the request-body part of a manual page from a decoded OpenAPI document. OperationManual
 * asks DescribeBody for the operation's body; that finds the schema, then has AddFields list its
 * fields and Example make a sample, which WriteJSON turns into text. Both walk the schema
 * recursively through Resolve, which follows references, and Merge, which gathers properties. A
 * null pointer means "not there" and passes through the lookup helpers, so lookups can be chained
 * without checks between them. Schemas may refer to themselves, so the walks end at fixed limits.
 * Merged schemas point into the document, which must stay alive and unchanged meanwhile.
 */
#include "vandra/manual.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_set>
#include <utility>

#include "json/decode.hpp"

namespace vandra {
namespace {

// Levels of nested objects whose fields are listed, and of example values.
constexpr int kMaxFieldDepth = 4;
constexpr int kMaxExampleDepth = 8;
// References followed in a row before a chain counts as circular.
constexpr int kMaxReferenceHops = 32;

// Passing null through is what lets callers nest these lookups: when an outer member is missing,
// the whole chain yields nullptr.
const json::Value* Member(const json::Value* value, std::string_view name) {
  return value != nullptr ? value->Find(name) : nullptr;
}

// The value when it is an object, a list or a string; else nullptr.
const json::Value* AsObject(const json::Value* value) {
  return value != nullptr && value->is_object() ? value : nullptr;
}
const json::Value* AsList(const json::Value* value) { return value != nullptr && value->is_array() ? value : nullptr; }
const json::Value* AsString(const json::Value* value) {
  return value != nullptr && value->is_string() ? value : nullptr;
}

// Looks up a JSON pointer within the document ("#/components/schemas/X");
// nullptr when it leads nowhere or points outside the document.
const json::Value* Pointer(const json::Value& document, std::string_view ref) {
  // Only references within this document are followed: "#" alone is the whole document, and a file
  // name or address in front gives nullptr.
  if (ref.substr(0, 2) != "#/") return ref == "#" ? &document : nullptr;
  const json::Value* at = &document;
  ref.remove_prefix(2);
  while (at != nullptr) {
    const std::size_t slash = ref.find('/');
    // On the last token `slash` is npos, and substr then takes all that is left.
    std::string token(ref.substr(0, slash));
    // "~1" stands for "/" and "~0" for "~", in that order.
    for (std::size_t i = token.find("~1"); i != std::string::npos; i = token.find("~1", i + 1))
      token.replace(i, 2, "/");
    // This must come after the "~1" pass: "~01" means the text "~1", and undoing "~0" first would
    // make it "~1" and then wrongly "/". Searching on from i + 1 keeps a "~" just written from
    // being read again.
    for (std::size_t i = token.find("~0"); i != std::string::npos; i = token.find("~0", i + 1))
      token.replace(i, 2, "~");
    if (at->is_array()) {
      std::size_t index = 0;
      const bool digits =
          !token.empty() && std::all_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '9'; });
      // At most nine digits are accepted, so std::stoul cannot overflow or throw; the range check
      // then compares the index with the list's size before it is used.
      if (!digits || token.size() > 9 || (index = std::stoul(token)) >= at->size()) return nullptr;
      at = &at->items()[index];
    } else {
      at = Member(at, token);
    }
    // Leaves before the prefix is cut: with no slash left, `slash + 1` would wrap round to 0 and
    // the same token would be looked up again.
    if (slash == std::string_view::npos) break;
    ref.remove_prefix(slash + 1);
  }
  return at;
}

// `value` with the references at its top followed; nullptr for a reference
// that leads nowhere or round in a circle.
const json::Value* Resolve(const json::Value& document, const json::Value* value) {
  // Each turn follows one reference, and the result replaces the value whole, so members standing
  // beside a "$ref" are not looked at.
  for (int hops = 0; value != nullptr; ++hops) {
    const json::Value* ref = AsString(Member(value, "$ref"));
    if (ref == nullptr) return value;
    // A chain of 32 references is still followed to its end; a 33rd gives nullptr, which is how a
    // circle is left.
    if (hops == kMaxReferenceHops) return nullptr;
    value = Pointer(document, ref->as_string());
  }
  return nullptr;
}

// A schema with the parts of its "allOf" merged in: their properties after
// its own, their required names too. The first alternative of "oneOf" or
// "anyOf" stands for the choice.
struct Schema {
  // Null when the schema is missing or its reference cannot be followed; both lists are then
  // empty.
  const json::Value* node = nullptr;  // the schema itself, resolved
  // Names and values are views into the document's tree, not copies, in the order they were found.
  std::vector<std::pair<std::string_view, const json::Value*>> properties;
  // May hold a name twice, or one that no property has; it is only searched for a name, so neither
  // matters.
  std::vector<std::string_view> required;
};

// Calls itself for each part it takes in, so an "allOf" within an "allOf" is flattened as well.
// The result of each call belongs to the caller; only the pointers in it lead back to the
// document.
Schema Merge(const json::Value& document, const json::Value* value, int depth = 0) {
  Schema out;
  out.node = Resolve(document, value);
  // The depth limit stops a schema whose "allOf" leads back to itself; Resolve counts only
  // references in an unbroken row and would not notice such a loop.
  if (out.node == nullptr || depth > kMaxReferenceHops) return out;
  if (const json::Value* props = AsObject(Member(out.node, "properties"))) {
    for (const json::Member& member : props->members()) out.properties.emplace_back(member.key(), &member.value());
  }
  if (const json::Value* required = AsList(Member(out.node, "required"))) {
    for (const json::Value& name : required->items()) {
      if (name.is_string()) out.required.push_back(name.as_string());
    }
  }
  auto take = [&](const json::Value* part) {
    Schema inner = Merge(document, part, depth + 1);
    for (auto& property : inner.properties) {
      // The first definition of a name wins, so a schema's own property is kept over one of the
      // same name from a part, and an earlier part's over a later one's.
      const bool known = std::any_of(out.properties.begin(), out.properties.end(),
                                     [&](const auto& have) { return have.first == property.first; });
      if (!known) out.properties.push_back(property);
    }
    out.required.insert(out.required.end(), inner.required.begin(), inner.required.end());
  };
  if (const json::Value* all = AsList(Member(out.node, "allOf"))) {
    for (const json::Value& part : all->items()) take(&part);
  }
  for (const char* choice : {"oneOf", "anyOf"}) {
    const json::Value* list = AsList(Member(out.node, choice));
    // An alternative is taken only while no properties are known, so a schema with properties of
    // its own ignores its choices, and "anyOf" counts only when "oneOf" gave none.
    if (list != nullptr && list->size() != 0 && out.properties.empty()) take(&list->items().front());
  }
  return out;
}

// The type words of a schema: "type" as one word or a list of them.
std::vector<std::string> Types(const json::Value* schema) {
  std::vector<std::string> out;
  const json::Value* type = Member(schema, "type");
  if (const json::Value* one = AsString(type)) out.emplace_back(one->as_string());
  if (const json::Value* list = AsList(type)) {
    for (const json::Value& word : list->items()) {
      if (word.is_string()) out.emplace_back(word.as_string());
    }
  }
  // Without type words the type is inferred from the schema's shape. "properties" is tried first,
  // so a schema with both "properties" and "items" counts as an object.
  if (out.empty() && Member(schema, "properties") != nullptr) out.emplace_back("object");
  if (out.empty() && Member(schema, "items") != nullptr) out.emplace_back("array");
  return out;
}

bool Has(const std::vector<std::string>& words, std::string_view word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// A number as JSON writes it: whole numbers without a fraction.
std::string Number(double d) {
  // JSON has no way to write infinity or NaN, so null takes their place.
  if (!std::isfinite(d)) return "null";
  char text[32];
  // Below 1e15 "%.0f" prints each whole number exactly, so 3.0 becomes "3". Other values get 17
  // significant digits, enough to read back as the same double: 0.1 becomes "0.10000000000000001".
  // Either form fits the 32 bytes.
  if (d == std::trunc(d) && std::fabs(d) < 1e15) {
    std::snprintf(text, sizeof text, "%.0f", d);
  } else {
    std::snprintf(text, sizeof text, "%.17g", d);
  }
  return text;
}

void WriteString(std::string_view text, std::string& out) {
  out += '"';
  for (char c : text) {
    // Where char is signed, the bytes of UTF-8 characters are negative and would pass for control
    // characters below 0x20; as unsigned they are 0x80 or more and are copied unchanged.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  out += '"';
}

// `value` as indented JSON (two spaces a level), members in their order.
void WriteJSON(const json::Value& value, int indent, std::string& out) {
  // `indent` is the column of the line the value starts on; the caller has already written that
  // line's beginning. Members go two columns further in and the closing bracket returns to
  // `indent`: with indent 0, {"a": [1]} puts "a" at column 2, 1 at column 4 and the "]" at column
  // 2.
  const std::string pad(static_cast<std::size_t>(indent + 2), ' ');
  switch (value.kind()) {
    case json::Value::Kind::kNull:
      out += "null";
      return;
    case json::Value::Kind::kBool:
      out += value.as_bool() ? "true" : "false";
      return;
    case json::Value::Kind::kNumber:
      // The description's numbers are decoded as doubles; a number kept as
      // its text is written as it came.
      out += value.number_literal().empty() ? Number(value.as_number()) : std::string(value.number_literal());
      return;
    case json::Value::Kind::kString:
      WriteString(value.as_string(), out);
      return;
    case json::Value::Kind::kArray: {
      const auto items = value.items();
      if (items.empty()) {
        out += "[]";
        return;
      }
      out += "[\n";
      for (std::size_t i = 0; i < items.size(); ++i) {
        out += pad;
        WriteJSON(items[i], indent + 2, out);
        out += i + 1 < items.size() ? ",\n" : "\n";
      }
      out += std::string(static_cast<std::size_t>(indent), ' ') + "]";
      return;
    }
    case json::Value::Kind::kObject: {
      const auto members = value.members();
      if (members.empty()) {
        out += "{}";
        return;
      }
      out += "{\n";
      for (std::size_t i = 0; i < members.size(); ++i) {
        out += pad;
        WriteString(members[i].key(), out);
        out += ": ";
        WriteJSON(members[i].value(), indent + 2, out);
        out += i + 1 < members.size() ? ",\n" : "\n";
      }
      out += std::string(static_cast<std::size_t>(indent), ' ') + "}";
      return;
    }
  }
}

// A value as a field's description names it: strings bare, others as JSON.
std::string Plain(const json::Value& value) {
  if (value.is_string()) return std::string(value.as_string());
  std::string out;
  WriteJSON(value, 0, out);
  return out;
}

// Each type word is dressed up by itself, then they are joined: types "string" and "null" with the
// format "date" give "string (date) or null", and a list of strings gives "array of strings". A
// null `schema` has no types and gives an empty text.
std::string TypeText(const json::Value& document, const json::Value* schema) {
  std::vector<std::string> types = Types(schema);
  std::string out;
  for (const std::string& type : types) {
    std::string word = type;
    if (type == "array") {
      const json::Value* items = Resolve(document, Member(schema, "items"));
      std::vector<std::string> item_types = Types(items);
      if (!item_types.empty() && item_types.front() != "null") word += " of " + item_types.front() + "s";
    } else if (const json::Value* format = AsString(Member(schema, "format")); format != nullptr && type != "null") {
      word += " (" + std::string(format->as_string()) + ")";
    }
    out += (out.empty() ? "" : " or ") + word;
  }
  return out;
}

// Appends each property to `out` and then, right behind it, the fields nested in it, with the path
// so far as `prefix`: a list "pets" of objects with a "name" gives "pets", then "pets[].name".
void AddFields(const json::Value& document, const Schema& schema, const std::string& prefix, int depth,
               std::vector<BodyField>& out) {
  for (const auto& [name, raw] : schema.properties) {
    const json::Value* property = Resolve(document, raw);
    BodyField field;
    field.name = prefix + std::string(name);
    field.type = TypeText(document, property);
    field.required = std::find(schema.required.begin(), schema.required.end(), name) != schema.required.end();
    if (const json::Value* text = AsString(Member(property, "description"))) field.description = text->as_string();
    if (const json::Value* values = AsList(Member(property, "enum"))) {
      for (const json::Value& value : values->items()) field.values.push_back(Plain(value));
    }
    if (const json::Value* fallback = Member(property, "default")) field.default_value = Plain(*fallback);
    out.push_back(std::move(field));
    // `depth` starts at 0, so levels 0 to 3 are listed: "a.b.c.d" still appears, but not its
    // members. This also ends the walk for a schema that contains itself.
    if (depth + 1 >= kMaxFieldDepth || property == nullptr) continue;
    // The fields of an object member, or of the objects a list holds.
    const std::vector<std::string> types = Types(property);
    const json::Value* inner = property;
    std::string inner_prefix = prefix + std::string(name) + ".";
    if (Has(types, "array")) {
      inner = Member(property, "items");
      inner_prefix = prefix + std::string(name) + "[].";
    }
    // `inner` may still be a reference, or null for a list without "items"; Merge resolves the one
    // and returns no properties for the other.
    Schema nested = Merge(document, inner);
    if (!nested.properties.empty()) AddFields(document, nested, inner_prefix, depth + 1, out);
  }
}

// An example value for `schema`; see BodyDoc::example.
json::Value Example(const json::Value& document, const json::Value* raw, int depth) {
  const json::Value* schema = Resolve(document, raw);
  // These are looked for before the type, so a schema for a whole object that has its own example
  // is answered with that, and its properties are not visited.
  for (const char* given : {"example", "default", "const"}) {
    if (const json::Value* value = Member(schema, given)) return *value;
  }
  if (const json::Value* values = AsList(Member(schema, "enum"))) {
    for (const json::Value& value : values->items()) {
      if (!value.is_null()) return value;
    }
  }
  // Comes after the lookups above, so a value given by the schema is used even beyond the depth
  // limit. Past that limit, null stands in for the rest of a schema that contains itself.
  if (schema == nullptr || depth > kMaxExampleDepth) return json::Value();
  std::vector<std::string> types = Types(schema);
  // "null" is dropped so that a nullable field shows a real value: the types "null" and "integer"
  // give an integer.
  types.erase(std::remove(types.begin(), types.end(), "null"), types.end());
  const std::string type = types.empty() ? std::string() : types.front();
  if (type == "object") {
    // Merge lists each property name once.
    std::vector<std::pair<std::string, json::Value>> members;
    // The loop reads the properties of the temporary that Merge returns; binding directly to its
    // member keeps it alive until the loop ends.
    for (const auto& [name, property] : Merge(document, schema).properties) {
      members.emplace_back(std::string(name), Example(document, property, depth + 1));
    }
    return json::Value::Object(std::move(members));
  }
  if (type == "array") {
    std::vector<json::Value> items;
    items.push_back(Example(document, Member(schema, "items"), depth + 1));
    return json::Value::Array(std::move(items));
  }
  if (type == "string") {
    const json::Value* format = AsString(Member(schema, "format"));
    const std::string_view kind = format != nullptr ? format->as_string() : std::string_view();
    if (kind == "date") return json::Value::String("2026-05-01");
    if (kind == "date-time") return json::Value::String("2026-05-01T12:00:00Z");
    if (kind == "email") return json::Value::String("name@example.com");
    if (kind == "uri" || kind == "url") return json::Value::String("https://example.com/");
    return json::Value::String("string");
  }
  if (type == "integer" || type == "number") {
    // Uses the schema's lower bound when it has one, since 0 might lie below it.
    const json::Value* bound = Member(schema, "minimum");
    return bound != nullptr && bound->is_number() ? *bound : json::Value::Number(0.0);
  }
  if (type == "boolean") return json::Value::Bool(true);
  return json::Value();
}

}  // namespace

const json::Value* LazyDocument::Get() {
  // `tried_` is set whether or not decoding worked, so a text that fails is not decoded again for
  // the next page. The pointer returned leads into `value_` and is good only as long as this
  // object lives.
  if (!tried_ && !source_.empty()) {
    // The reader has taken the text for valid JSON, UTF-8 included, so the
    // program's decoder reads it as the walk did; it builds the tree in one
    // arena, several times faster than value by value.
    auto decoded = json::Decode(source_);
    if (decoded) value_ = std::move(*decoded);
  }
  tried_ = true;
  return value_ ? &*value_ : nullptr;
}

std::optional<BodyDoc> DescribeBody(const json::Value& document, std::string_view path, std::string_view method) {
  // The path is looked up as one key, slashes and braces included, so it must be spelled as in the
  // document. The path item, the body and the schema may each be a reference.
  const json::Value* item = Resolve(document, Member(Member(&document, "paths"), path));
  const json::Value* body = Resolve(document, Member(Member(item, method), "requestBody"));
  const json::Value* content = AsObject(Member(body, "content"));
  // Also guards the front() below, which needs at least one content type.
  if (content == nullptr || content->size() == 0) return std::nullopt;
  const json::Value* media = Member(content, "application/json");
  if (media == nullptr) media = &content->members().front().value();
  const json::Value* raw = Member(media, "schema");
  // Resolved here only to see that the schema exists; Merge and Example get `raw` and resolve it
  // themselves.
  if (Resolve(document, raw) == nullptr) return std::nullopt;
  BodyDoc doc;
  Schema schema = Merge(document, raw);
  AddFields(document, schema, "", 0, doc.fields);
  WriteJSON(Example(document, raw, 0), 0, doc.example);
  return doc;
}

cli::ManualText OperationManual(std::string_view description, const std::optional<BodyFlagInfo>& body,
                                const json::Value* document, std::string_view method, std::string_view path) {
  cli::ManualText text;
  text.description = std::string(description);
  if (!body) return text;
  const std::string flag = "--" + std::string(body->name);
  text.shown_flags.emplace_back(body->alias);
  cli::ManualText::Section section;
  section.title = "Request body";
  section.text = "The request body is JSON, given with " + flag + " or -d/--data: the text itself, @FILE for a " +
                 "file's contents or @- for standard input. It is checked to be valid JSON before anything is sent." +
                 (body->required ? " The body is required." : "");
  // Without a document or a usable schema, the section keeps just the text on how to give the
  // body.
  std::optional<BodyDoc> doc = document != nullptr ? DescribeBody(*document, path, method) : std::nullopt;
  if (doc) {
    // Indented, so that the page keeps its lines as they are.
    section.text += "\n\nFor example:\n\n    ";
    // Each line break in the example is followed by four spaces, so its later lines line up with
    // the first, which gets its indent from the text above.
    for (char c : doc->example) section.text += c == '\n' ? std::string("\n    ") : std::string(1, c);
    section.text += "\n";
    if (!doc->fields.empty()) section.text += "\nIts fields:";
    for (const BodyField& field : doc->fields) {
      // The parts are put together as sentences: a required "string (date)" described as "Start
      // day" becomes "string (date), required. Start day.", the full stop being added only where
      // the description lacks one.
      std::string about = field.type.empty() ? std::string("any type") : field.type;
      about += field.required ? ", required." : ", optional.";
      if (!field.description.empty()) about += " " + field.description + (field.description.back() == '.' ? "" : ".");
      if (!field.values.empty()) {
        std::string values;
        for (const std::string& value : field.values) values += (values.empty() ? "" : ", ") + value;
        about += " Values: " + values + ".";
      }
      if (!field.default_value.empty()) about += " Default: " + field.default_value + ".";
      section.entries.push_back(cli::ManEntry{field.name, std::move(about)});
    }
  }
  text.sections.push_back(std::move(section));
  return text;
}

}  // namespace vandra
