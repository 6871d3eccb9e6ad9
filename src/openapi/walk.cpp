// The walk of `paths`: path items, operations, parameters, request bodies
// and schemas, read front to back with simdjson On-Demand without building a
// tree. References are only noted here; references.cpp follows them.
#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <utility>

#include "openapi/internal.hpp"

namespace openapi::internal {

base::Unexpected FromCode(simdjson::error_code code, std::string_view where, std::string_view expected) {
  if (code == simdjson::INCORRECT_TYPE) return base::Fail(std::string(where) + ": expected " + std::string(expected));
  return base::Fail(std::string(kSyntaxPrefix) + simdjson::error_message(code));
}

std::string Quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (static_cast<unsigned char>(c) < 0x20) {
      out += '?';
      continue;
    }
    out += c;
  }
  out += '"';
  return out;
}

std::string Loc::Text() const {
  std::string out = parent != nullptr ? parent->Text() : std::string();
  switch (kind) {
    case Kind::kRoot:
      out += name;
      break;
    case Kind::kMember:
      out += "." + std::string(name);
      break;
    case Kind::kIndex:
      out += "[" + std::to_string(index) + "]";
      break;
    case Kind::kKey:
      out += "[" + Quoted(name) + "]";
      break;
  }
  return out;
}

simdjson::error_code RawOf(od::value& value, std::string_view& raw) {
  od::json_type type;
  if (auto code = value.type().get(type)) return code;
  if (type == od::json_type::object) {
    od::object obj;
    if (auto code = value.get_object().get(obj)) return code;
    return obj.raw_json().get(raw);
  }
  if (type == od::json_type::array) {
    od::array arr;
    if (auto code = value.get_array().get(arr)) return code;
    return arr.raw_json().get(raw);
  }
  raw = value.raw_json_token();
  return simdjson::SUCCESS;
}

namespace {

constexpr std::array<std::string_view, 8> kMethods = {"get",     "put",  "post",  "delete",
                                                      "options", "head", "patch", "trace"};

int MethodRank(std::string_view key) {
  for (std::size_t i = 0; i < kMethods.size(); ++i) {
    if (kMethods[i] == key) return static_cast<int>(i);
  }
  return -1;
}

// The text of a string value. Written without escapes, it is a view into
// the document, read without copying it; otherwise the parser's unescaped
// copy, which lasts only until the parser's next string, and `in_document`
// is false.
base::Result<std::string_view> ReadText(od::value& value, const Loc& at, bool& in_document) {
  std::string_view token = value.raw_json_token();
  if (token.size() >= 2 && token.front() == '"') {
    std::size_t end = token.find('"', 1);
    if (end != std::string_view::npos && token.substr(1, end - 1).find('\\') == std::string_view::npos) {
      od::raw_json_string raw;
      OA_CHECK(value.get_raw_json_string().get(raw), at.Text(), "a string");
      in_document = true;
      return token.substr(1, end - 1);
    }
  }
  std::string_view text;
  OA_CHECK(value.get_string().get(text), at.Text(), "a string");
  in_document = false;
  return text;
}

base::Result<std::string> GetString(od::value& value, const Loc& at) {
  bool in_document = false;
  auto text = ReadText(value, at, in_document);
  if (!text) return base::Fail(text.error());
  return std::string(*text);
}

// A text for the model, which outlives the parser: a view into the
// document, or into `texts` when it had to be unescaped.
base::Result<std::string_view> GetText(od::value& value, const Loc& at, Texts& texts) {
  bool in_document = false;
  auto text = ReadText(value, at, in_document);
  if (!text) return base::Fail(text.error());
  if (in_document) return *text;
  return std::string_view(texts.emplace_back(*text));
}

base::Result<bool> GetBool(od::value& value, const Loc& at) {
  bool b = false;
  OA_CHECK(value.get_bool().get(b), at.Text(), "a boolean");
  return b;
}

// Calls visit(key, field) for each member of the object `value`, in order;
// stops at the first failure, of the walk or of `visit`.
template <typename Visit>
base::Status ForEachMember(od::value& value, const Loc& at, Visit&& visit) {
  od::object obj;
  OA_CHECK(value.get_object().get(obj), at.Text(), "an object");
  for (auto field_result : obj) {
    od::field field;
    OA_CHECK(std::move(field_result).get(field), at.Text(), "an object");
    std::string_view key;
    OA_CHECK(field.unescaped_key().get(key), at.Text(), "an object");
    TESSARO_TRY(visit(key, field));
  }
  return base::Ok();
}

// Calls visit(item, item_at) for each item of the list `value`.
template <typename Visit>
base::Status ForEachItem(od::value& value, const Loc& at, Visit&& visit) {
  od::array arr;
  OA_CHECK(value.get_array().get(arr), at.Text(), "a list");
  std::size_t index = 0;
  for (auto item_result : arr) {
    Loc item_at = at.Index(index++);
    od::value item;
    OA_CHECK(std::move(item_result).get(item), item_at.Text(), "a JSON value");
    TESSARO_TRY(visit(item, item_at));
  }
  return base::Ok();
}

// The type name of a JSON value as a schema would give it, for the values
// of "enum" and "const". Consumes the value. With `text`, a scalar's value
// as a command line would give it is stored there too: a string unescaped,
// a number or boolean as written, nothing for null or a container.
base::Result<std::string> ValueType(od::value& value, const Loc& at, std::optional<std::string>* text = nullptr) {
  od::json_type type;
  OA_CHECK(value.type().get(type), at.Text(), "a JSON value");
  if (type == od::json_type::string && text != nullptr) {
    auto string = GetString(value, at);
    if (!string) return base::Fail(string.error());
    *text = std::move(*string);
    return std::string("string");
  }
  std::string_view raw;
  OA_CHECK(RawOf(value, raw), at.Text(), "a JSON value");
  if (text != nullptr && (type == od::json_type::number || type == od::json_type::boolean)) *text = std::string(raw);
  switch (type) {
    case od::json_type::string:
      return std::string("string");
    case od::json_type::boolean:
      return std::string("boolean");
    case od::json_type::null:
      return std::string("null");
    case od::json_type::number:
      return std::string(raw.find_first_of(".eE") == std::string_view::npos ? "integer" : "number");
    default:
      return std::string("object");
  }
}

base::Status ReadTypeList(od::value& member, const Loc& at, std::vector<std::string>& types) {
  od::json_type type;
  Loc type_at = at.Member("type");
  OA_CHECK(member.type().get(type), type_at.Text(), "a string or a list of strings");
  types.clear();
  if (type != od::json_type::array) {
    auto name = GetString(member, type_at);
    if (!name) return base::Fail(name.error());
    types.push_back(std::move(*name));
    return base::Ok();
  }
  od::array arr;
  OA_CHECK(member.get_array().get(arr), type_at.Text(), "a list of strings");
  for (auto item_result : arr) {
    od::value item;
    OA_CHECK(std::move(item_result).get(item), type_at.Text(), "a list of strings");
    auto name = GetString(item, at.Member("type[]"));
    if (!name) return base::Fail(name.error());
    types.push_back(std::move(*name));
  }
  return base::Ok();
}

// Nesting of "allOf", "oneOf" and "anyOf" followed for a type; deeper ones
// are left out.
constexpr int kMaxSchemaDepth = 16;

base::Result<SchemaDraft> ReadSchemaAt(od::value& value, const Loc& at, int depth) {
  SchemaDraft draft;
  TESSARO_TRY(ForEachMember(value, at, [&](std::string_view key, od::field& field) -> base::Status {
    od::value member = field.value();
    if (key == "type") return ReadTypeList(member, at, draft.types);
    if (key == "$ref") {
      auto text = GetString(member, at.Member("$ref"));
      if (!text) return base::Fail(text.error());
      draft.ref = std::move(*text);
    } else if (key == "const") {
      auto type = ValueType(member, at.Member("const"));
      if (!type) return base::Fail(type.error());
      draft.hints.push_back(std::move(*type));
    } else if (key == "enum") {
      draft.values.clear();
      return ForEachItem(member, at.Member("enum"), [&](od::value& item, const Loc& item_at) -> base::Status {
        std::optional<std::string> text;
        auto type = ValueType(item, item_at, &text);
        if (!type) return base::Fail(type.error());
        draft.hints.push_back(std::move(*type));
        if (text) draft.values.push_back(std::move(*text));
        return base::Ok();
      });
    } else if ((key == "allOf" || key == "oneOf" || key == "anyOf") && depth < kMaxSchemaDepth) {
      return ForEachItem(member, at.Member(key), [&](od::value& item, const Loc& item_at) -> base::Status {
        auto part = ReadSchemaAt(item, item_at, depth + 1);
        if (!part) return base::Fail(part.error());
        std::vector<std::string>& from = part->types.empty() ? part->hints : part->types;
        draft.hints.insert(draft.hints.end(), from.begin(), from.end());
        if (part->types.empty() && !part->ref.empty()) draft.part_refs.push_back(std::move(part->ref));
        for (std::string& ref : part->part_refs) draft.part_refs.push_back(std::move(ref));
        return base::Ok();
      });
    }
    return base::Ok();
  }));
  return draft;
}

base::Result<OperationDraft> ReadOperation(od::value& value, const Loc& at, Texts& texts) {
  OperationDraft draft;
  TESSARO_TRY(ForEachMember(value, at, [&](std::string_view key, od::field& field) -> base::Status {
    if (key.substr(0, 2) == "x-") {
      od::value member = field.value();
      std::string_view raw;
      OA_CHECK(RawOf(member, raw), at.Member(key).Text(), "a JSON value");
      draft.op.extensions.push_back(Extension{std::string(key), raw});
      return base::Ok();
    }
    od::value member = field.value();
    std::string_view* text_target = nullptr;
    if (key == "operationId") text_target = &draft.op.operation_id;
    if (key == "summary") text_target = &draft.op.summary;
    if (key == "description") text_target = &draft.op.description;
    if (text_target != nullptr) {
      auto text = GetText(member, at.Member(key), texts);
      if (!text) return base::Fail(text.error());
      *text_target = *text;
    } else if (key == "tags") {
      draft.op.tags.clear();
      return ForEachItem(member, at.Member("tags"), [&](od::value& item, const Loc& item_at) -> base::Status {
        auto text = GetText(item, item_at, texts);
        if (!text) return base::Fail(text.error());
        draft.op.tags.push_back(*text);
        return base::Ok();
      });
    } else if (key == "parameters") {
      draft.op.parameters.clear();
      draft.param_refs.clear();
      return ForEachItem(member, at.Member("parameters"), [&](od::value& item, const Loc& item_at) -> base::Status {
        auto param = ReadParameter(item, item_at, texts);
        if (!param) return base::Fail(param.error());
        // A parameter with references stands empty in the list until they
        // are followed.
        if (param->HasReferences()) {
          draft.param_refs.emplace_back(draft.op.parameters.size(), std::move(*param));
          draft.op.parameters.emplace_back();
        } else {
          draft.op.parameters.push_back(std::move(param->param));
        }
        return base::Ok();
      });
    } else if (key == "requestBody") {
      auto body = ReadRequestBody(member, at.Member("requestBody"), texts);
      if (!body) return base::Fail(body.error());
      draft.op.request_body = std::move(body->body);
      draft.body_ref = std::move(body->ref);
    }
    return base::Ok();
  }));
  return draft;
}

}  // namespace

std::vector<std::string> SchemaTypeList(const SchemaDraft& schema, const std::vector<std::string>& part_types) {
  if (!schema.types.empty()) return schema.types;
  std::string agreed;
  for (const auto* list : {&schema.hints, &part_types}) {
    for (const std::string& type : *list) {
      if (type == "null" || type == agreed) continue;
      bool numbers = (type == "integer" || type == "number") && (agreed == "integer" || agreed == "number");
      if (agreed.empty() || numbers) {
        agreed = agreed.empty() ? type : "number";
        continue;
      }
      return {};
    }
  }
  if (agreed.empty()) return {};
  return {agreed};
}

base::Result<SchemaDraft> ReadSchema(od::value& value, const Loc& at) { return ReadSchemaAt(value, at, 0); }

base::Result<ParamDraft> ReadParameter(od::value& value, const Loc& at, Texts& texts) {
  ParamDraft draft;
  TESSARO_TRY(ForEachMember(value, at, [&](std::string_view key, od::field& field) -> base::Status {
    od::value member = field.value();
    std::string* text_target = nullptr;
    if (key == "name") text_target = &draft.param.name;
    if (key == "in") text_target = &draft.param.in;
    if (key == "$ref") text_target = &draft.ref;
    if (key == "description") {
      auto text = GetText(member, at.Member(key), texts);
      if (!text) return base::Fail(text.error());
      draft.param.description = *text;
    } else if (text_target != nullptr) {
      auto text = GetString(member, at.Member(key));
      if (!text) return base::Fail(text.error());
      *text_target = std::move(*text);
    } else if (key == "required") {
      auto b = GetBool(member, at.Member("required"));
      if (!b) return base::Fail(b.error());
      draft.param.required = *b;
    } else if (key == "schema") {
      draft.param.has_schema = true;
      auto schema = ReadSchema(member, at.Member("schema"));
      if (!schema) return base::Fail(schema.error());
      draft.schema = std::move(*schema);
      draft.param.values = std::move(draft.schema.values);
    }
    return base::Ok();
  }));
  // Without references the type is known now.
  if (!draft.schema.types.empty()) {
    draft.param.types = std::move(draft.schema.types);
  } else if (!draft.HasReferences()) {
    draft.param.types = SchemaTypeList(draft.schema, {});
  }
  return draft;
}

base::Result<BodyDraft> ReadRequestBody(od::value& value, const Loc& at, Texts& texts) {
  BodyDraft draft;
  TESSARO_TRY(ForEachMember(value, at, [&](std::string_view key, od::field& field) -> base::Status {
    od::value member = field.value();
    if (key.substr(0, 2) == "x-") {
      std::string_view raw;
      OA_CHECK(RawOf(member, raw), at.Member(key).Text(), "a JSON value");
      draft.body.extensions.push_back(Extension{std::string(key), raw});
    } else if (key == "description") {
      auto text = GetText(member, at.Member(key), texts);
      if (!text) return base::Fail(text.error());
      draft.body.description = *text;
    } else if (key == "$ref") {
      auto text = GetString(member, at.Member(key));
      if (!text) return base::Fail(text.error());
      draft.ref = std::move(*text);
    } else if (key == "required") {
      auto b = GetBool(member, at.Member("required"));
      if (!b) return base::Fail(b.error());
      draft.body.required = *b;
    }
    return base::Ok();
  }));
  return draft;
}

base::Result<PathItemDraft> ReadPathItem(od::value& value, const Loc& at, Texts& texts) {
  PathItemDraft draft;
  // Method keys on one line keep the order of their methods: a line feed
  // between one method key and the next starts a new row.
  const char* last_key = nullptr;
  std::size_t row = 0;
  od::object obj;
  OA_CHECK(value.get_object().get(obj), at.Text(), "an object");
  for (auto field_result : obj) {
    od::field field;
    OA_CHECK(std::move(field_result).get(field), at.Text(), "an object");
    // The key's place in the text, before reading the key consumes it.
    const char* key_at = field.key().raw();
    std::string_view key;
    OA_CHECK(field.unescaped_key().get(key), at.Text(), "an object");
    od::value member = field.value();
    if (key == "$ref") {
      auto text = GetString(member, at.Member(key));
      if (!text) return base::Fail(text.error());
      draft.ref = std::move(*text);
    } else if (key == "parameters") {
      draft.parameters.clear();
      TESSARO_TRY(
          ForEachItem(member, at.Member("parameters"), [&](od::value& item, const Loc& item_at) -> base::Status {
            auto param = ReadParameter(item, item_at, texts);
            if (!param) return base::Fail(param.error());
            draft.parameters.push_back(std::move(*param));
            return base::Ok();
          }));
    } else if (MethodRank(key) >= 0) {
      if (last_key != nullptr && std::memchr(last_key, '\n', static_cast<std::size_t>(key_at - last_key)) != nullptr) {
        ++row;
      }
      last_key = key_at;
      std::string method(key);
      auto op = ReadOperation(member, at.Member(method), texts);
      if (!op) return base::Fail(op.error());
      op->op.method = std::move(method);
      op->row = row;
      draft.operations.push_back(std::move(*op));
    }
  }
  // Method keys in the order of their rows; on one row, by method.
  std::stable_sort(draft.operations.begin(), draft.operations.end(),
                   [](const OperationDraft& a, const OperationDraft& b) {
                     if (a.row != b.row) return a.row < b.row;
                     return MethodRank(a.op.method) < MethodRank(b.op.method);
                   });
  return draft;
}

}  // namespace openapi::internal
