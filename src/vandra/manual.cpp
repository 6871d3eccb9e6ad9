#include "vandra/manual.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_set>
#include <utility>

namespace vandra {
namespace {

using Map = openapi::Value::Map;
using List = openapi::Value::List;

// Levels of nested objects whose fields are listed, and of example values.
constexpr int kMaxFieldDepth = 4;
constexpr int kMaxExampleDepth = 8;
// References followed in a row before a chain counts as circular.
constexpr int kMaxReferenceHops = 32;

const Map* AsMap(const openapi::Value* value) { return value != nullptr ? std::get_if<Map>(&value->data) : nullptr; }

const openapi::Value* Member(const openapi::Value* value, std::string_view name) {
  const Map* map = AsMap(value);
  if (map == nullptr) return nullptr;
  for (const auto& member : *map) {
    if (member.first == name) return &member.second;
  }
  return nullptr;
}

const std::string* AsString(const openapi::Value* value) {
  return value != nullptr ? std::get_if<std::string>(&value->data) : nullptr;
}

const List* AsList(const openapi::Value* value) { return value != nullptr ? std::get_if<List>(&value->data) : nullptr; }

// Looks up a JSON pointer within the document ("#/components/schemas/X");
// nullptr when it leads nowhere or points outside the document.
const openapi::Value* Pointer(const openapi::Value& document, std::string_view ref) {
  if (ref.substr(0, 2) != "#/") return ref == "#" ? &document : nullptr;
  const openapi::Value* at = &document;
  ref.remove_prefix(2);
  while (at != nullptr) {
    const std::size_t slash = ref.find('/');
    std::string token(ref.substr(0, slash));
    // "~1" stands for "/" and "~0" for "~", in that order.
    for (std::size_t i = token.find("~1"); i != std::string::npos; i = token.find("~1", i + 1))
      token.replace(i, 2, "/");
    for (std::size_t i = token.find("~0"); i != std::string::npos; i = token.find("~0", i + 1))
      token.replace(i, 2, "~");
    if (const auto* list = std::get_if<List>(&at->data)) {
      std::size_t index = 0;
      const bool digits =
          !token.empty() && std::all_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '9'; });
      if (!digits || token.size() > 9 || (index = std::stoul(token)) >= list->size()) return nullptr;
      at = &(*list)[index];
    } else {
      at = Member(at, token);
    }
    if (slash == std::string_view::npos) break;
    ref.remove_prefix(slash + 1);
  }
  return at;
}

// `value` with the references at its top followed; nullptr for a reference
// that leads nowhere or round in a circle.
const openapi::Value* Resolve(const openapi::Value& document, const openapi::Value* value) {
  for (int hops = 0; value != nullptr; ++hops) {
    const std::string* ref = AsString(Member(value, "$ref"));
    if (ref == nullptr) return value;
    if (hops == kMaxReferenceHops) return nullptr;
    value = Pointer(document, *ref);
  }
  return nullptr;
}

// A schema with the parts of its "allOf" merged in: their properties after
// its own, their required names too. The first alternative of "oneOf" or
// "anyOf" stands for the choice.
struct Schema {
  const openapi::Value* node = nullptr;  // the schema itself, resolved
  std::vector<std::pair<std::string_view, const openapi::Value*>> properties;
  std::vector<std::string_view> required;
};

Schema Merge(const openapi::Value& document, const openapi::Value* value, int depth = 0) {
  Schema out;
  out.node = Resolve(document, value);
  if (out.node == nullptr || depth > kMaxReferenceHops) return out;
  if (const Map* props = AsMap(Member(out.node, "properties"))) {
    for (const auto& member : *props) out.properties.emplace_back(member.first, &member.second);
  }
  if (const List* required = AsList(Member(out.node, "required"))) {
    for (const auto& name : *required) {
      if (const std::string* text = AsString(&name)) out.required.push_back(*text);
    }
  }
  auto take = [&](const openapi::Value* part) {
    Schema inner = Merge(document, part, depth + 1);
    for (auto& property : inner.properties) {
      const bool known = std::any_of(out.properties.begin(), out.properties.end(),
                                     [&](const auto& have) { return have.first == property.first; });
      if (!known) out.properties.push_back(property);
    }
    out.required.insert(out.required.end(), inner.required.begin(), inner.required.end());
  };
  if (const List* all = AsList(Member(out.node, "allOf"))) {
    for (const auto& part : *all) take(&part);
  }
  for (const char* choice : {"oneOf", "anyOf"}) {
    const List* list = AsList(Member(out.node, choice));
    if (list != nullptr && !list->empty() && out.properties.empty()) take(&list->front());
  }
  return out;
}

// The type words of a schema: "type" as one word or a list of them.
std::vector<std::string> Types(const openapi::Value* schema) {
  std::vector<std::string> out;
  const openapi::Value* type = Member(schema, "type");
  if (const std::string* one = AsString(type)) out.push_back(*one);
  if (const List* list = AsList(type)) {
    for (const auto& word : *list) {
      if (const std::string* text = AsString(&word)) out.push_back(*text);
    }
  }
  if (out.empty() && Member(schema, "properties") != nullptr) out.emplace_back("object");
  if (out.empty() && Member(schema, "items") != nullptr) out.emplace_back("array");
  return out;
}

bool Has(const std::vector<std::string>& words, std::string_view word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// A number as JSON writes it: whole numbers without a fraction.
std::string Number(double d) {
  if (!std::isfinite(d)) return "null";
  char text[32];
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
void WriteJSON(const openapi::Value& value, int indent, std::string& out) {
  const std::string pad(static_cast<std::size_t>(indent + 2), ' ');
  if (std::holds_alternative<std::nullptr_t>(value.data)) {
    out += "null";
  } else if (const bool* b = std::get_if<bool>(&value.data)) {
    out += *b ? "true" : "false";
  } else if (const double* d = std::get_if<double>(&value.data)) {
    out += Number(*d);
  } else if (const std::string* s = std::get_if<std::string>(&value.data)) {
    WriteString(*s, out);
  } else if (const List* list = std::get_if<List>(&value.data)) {
    if (list->empty()) {
      out += "[]";
      return;
    }
    out += "[\n";
    for (std::size_t i = 0; i < list->size(); ++i) {
      out += pad;
      WriteJSON((*list)[i], indent + 2, out);
      out += i + 1 < list->size() ? ",\n" : "\n";
    }
    out += std::string(static_cast<std::size_t>(indent), ' ') + "]";
  } else if (const Map* map = std::get_if<Map>(&value.data)) {
    if (map->empty()) {
      out += "{}";
      return;
    }
    out += "{\n";
    for (std::size_t i = 0; i < map->size(); ++i) {
      out += pad;
      WriteString((*map)[i].first, out);
      out += ": ";
      WriteJSON((*map)[i].second, indent + 2, out);
      out += i + 1 < map->size() ? ",\n" : "\n";
    }
    out += std::string(static_cast<std::size_t>(indent), ' ') + "}";
  }
}

// A value as a field's description names it: strings bare, others as JSON.
std::string Plain(const openapi::Value& value) {
  if (const std::string* text = AsString(&value)) return *text;
  std::string out;
  WriteJSON(value, 0, out);
  return out;
}

std::string TypeText(const openapi::Value& document, const openapi::Value* schema) {
  std::vector<std::string> types = Types(schema);
  std::string out;
  for (const std::string& type : types) {
    std::string word = type;
    if (type == "array") {
      const openapi::Value* items = Resolve(document, Member(schema, "items"));
      std::vector<std::string> item_types = Types(items);
      if (!item_types.empty() && item_types.front() != "null") word += " of " + item_types.front() + "s";
    } else if (const std::string* format = AsString(Member(schema, "format")); format != nullptr && type != "null") {
      word += " (" + *format + ")";
    }
    out += (out.empty() ? "" : " or ") + word;
  }
  return out;
}

void AddFields(const openapi::Value& document, const Schema& schema, const std::string& prefix, int depth,
               std::vector<BodyField>& out) {
  for (const auto& [name, raw] : schema.properties) {
    const openapi::Value* property = Resolve(document, raw);
    BodyField field;
    field.name = prefix + std::string(name);
    field.type = TypeText(document, property);
    field.required = std::find(schema.required.begin(), schema.required.end(), name) != schema.required.end();
    if (const std::string* text = AsString(Member(property, "description"))) field.description = *text;
    if (const List* values = AsList(Member(property, "enum"))) {
      for (const auto& value : *values) field.values.push_back(Plain(value));
    }
    if (const openapi::Value* fallback = Member(property, "default")) field.default_value = Plain(*fallback);
    out.push_back(std::move(field));
    if (depth + 1 >= kMaxFieldDepth || property == nullptr) continue;
    // The fields of an object member, or of the objects a list holds.
    const std::vector<std::string> types = Types(property);
    const openapi::Value* inner = property;
    std::string inner_prefix = prefix + std::string(name) + ".";
    if (Has(types, "array")) {
      inner = Member(property, "items");
      inner_prefix = prefix + std::string(name) + "[].";
    }
    Schema nested = Merge(document, inner);
    if (!nested.properties.empty()) AddFields(document, nested, inner_prefix, depth + 1, out);
  }
}

// An example value for `schema`; see BodyDoc::example.
openapi::Value Example(const openapi::Value& document, const openapi::Value* raw, int depth) {
  const openapi::Value* schema = Resolve(document, raw);
  for (const char* given : {"example", "default", "const"}) {
    if (const openapi::Value* value = Member(schema, given)) return *value;
  }
  if (const List* values = AsList(Member(schema, "enum"))) {
    for (const auto& value : *values) {
      if (!std::holds_alternative<std::nullptr_t>(value.data)) return value;
    }
  }
  openapi::Value out;
  if (schema == nullptr || depth > kMaxExampleDepth) return out;
  std::vector<std::string> types = Types(schema);
  types.erase(std::remove(types.begin(), types.end(), "null"), types.end());
  const std::string type = types.empty() ? std::string() : types.front();
  if (type == "object") {
    Map map;
    for (const auto& [name, property] : Merge(document, schema).properties) {
      map.push_back(openapi::Value::Member{std::string(name), Example(document, property, depth + 1)});
    }
    out.data = std::move(map);
  } else if (type == "array") {
    out.data = List{Example(document, Member(schema, "items"), depth + 1)};
  } else if (type == "string") {
    const std::string* format = AsString(Member(schema, "format"));
    const std::string_view kind = format != nullptr ? std::string_view(*format) : std::string_view();
    if (kind == "date") {
      out.data = std::string("2026-05-01");
    } else if (kind == "date-time") {
      out.data = std::string("2026-05-01T12:00:00Z");
    } else if (kind == "email") {
      out.data = std::string("name@example.com");
    } else if (kind == "uri" || kind == "url") {
      out.data = std::string("https://example.com/");
    } else {
      out.data = std::string("string");
    }
  } else if (type == "integer" || type == "number") {
    const openapi::Value* bound = Member(schema, "minimum");
    const double* minimum = bound != nullptr ? std::get_if<double>(&bound->data) : nullptr;
    out.data = minimum != nullptr ? *minimum : 0.0;
  } else if (type == "boolean") {
    out.data = true;
  }
  return out;
}

}  // namespace

const openapi::Value* LazyDocument::Get() {
  if (!tried_ && !source_.empty()) {
    auto decoded = openapi::Decoder().Decode(openapi::Extension("the description", source_));
    if (decoded) value_ = std::move(*decoded);
  }
  tried_ = true;
  return value_ ? &*value_ : nullptr;
}

std::optional<BodyDoc> DescribeBody(const openapi::Value& document, std::string_view path, std::string_view method) {
  const openapi::Value* item = Resolve(document, Member(Member(&document, "paths"), path));
  const openapi::Value* body = Resolve(document, Member(Member(item, method), "requestBody"));
  const Map* content = AsMap(Member(body, "content"));
  if (content == nullptr || content->empty()) return std::nullopt;
  const openapi::Value* media = Member(Member(body, "content"), "application/json");
  if (media == nullptr) media = &content->front().second;
  const openapi::Value* raw = Member(media, "schema");
  if (Resolve(document, raw) == nullptr) return std::nullopt;
  BodyDoc doc;
  Schema schema = Merge(document, raw);
  AddFields(document, schema, "", 0, doc.fields);
  WriteJSON(Example(document, raw, 0), 0, doc.example);
  return doc;
}

cli::ManualText OperationManual(std::string_view description, const std::optional<BodyFlagInfo>& body,
                                const openapi::Value* document, std::string_view method, std::string_view path) {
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
  std::optional<BodyDoc> doc = document != nullptr ? DescribeBody(*document, path, method) : std::nullopt;
  if (doc) {
    // Indented, so that the page keeps its lines as they are.
    section.text += "\n\nFor example:\n\n    ";
    for (char c : doc->example) section.text += c == '\n' ? std::string("\n    ") : std::string(1, c);
    section.text += "\n";
    if (!doc->fields.empty()) section.text += "\nIts fields:";
    for (const BodyField& field : doc->fields) {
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
