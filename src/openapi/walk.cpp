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

// Records the failure of a simdjson call at `at` and returns false. Kept
// out of line: the walk only pays for the location text and the message
// when something fails.
[[gnu::cold, gnu::noinline]] bool Failed(WalkContext& cx, simdjson::error_code code, const Loc& at,
                                         std::string_view expected) {
  cx.error = FromCode(code, at.Text(), expected).error;
  return false;
}

// Returns false from the enclosing read when a simdjson call fails; `at` is
// only evaluated then.
#define OA_WALK(expr, at, expected)                 \
  do {                                              \
    auto oa_code_ = (expr);                         \
    if (oa_code_ != simdjson::SUCCESS) [[unlikely]] \
      return Failed(cx, oa_code_, at, expected);    \
  } while (0)

// The text of a string value. Written without escapes, it is a view into
// the document, read without copying it; otherwise the parser's unescaped
// copy, which lasts only until the parser's next string, and `in_document`
// is false.
bool ReadText(WalkContext& cx, od::value& value, const Loc& at, std::string_view& out, bool& in_document) {
  std::string_view token = value.raw_json_token();
  if (token.size() >= 2 && token.front() == '"') {
    std::size_t end = token.find('"', 1);
    if (end != std::string_view::npos && token.substr(1, end - 1).find('\\') == std::string_view::npos) {
      od::raw_json_string raw;
      OA_WALK(value.get_raw_json_string().get(raw), at, "a string");
      in_document = true;
      out = token.substr(1, end - 1);
      return true;
    }
  }
  OA_WALK(value.get_string().get(out), at, "a string");
  in_document = false;
  return true;
}

bool GetString(WalkContext& cx, od::value& value, const Loc& at, std::string& out) {
  bool in_document = false;
  std::string_view text;
  if (!ReadText(cx, value, at, text, in_document)) return false;
  out.assign(text);
  return true;
}

// A text for the model, which outlives the parser: a view into the
// document, or into the context's texts when it had to be unescaped.
bool GetText(WalkContext& cx, od::value& value, const Loc& at, std::string_view& out) {
  bool in_document = false;
  if (!ReadText(cx, value, at, out, in_document)) return false;
  if (!in_document) out = cx.texts.emplace_back(out);
  return true;
}

bool GetBool(WalkContext& cx, od::value& value, const Loc& at, bool& out) {
  OA_WALK(value.get_bool().get(out), at, "a boolean");
  return true;
}

// Calls visit(key, field) for each member of the object `value`, in order;
// stops at the first failure, of the walk or of `visit`.
template <typename Visit>
bool ForEachMember(WalkContext& cx, od::value& value, const Loc& at, Visit&& visit) {
  od::object obj;
  OA_WALK(value.get_object().get(obj), at, "an object");
  for (auto field_result : obj) {
    od::field field;
    OA_WALK(std::move(field_result).get(field), at, "an object");
    std::string_view key;
    OA_WALK(field.unescaped_key().get(key), at, "an object");
    if (!visit(key, field)) return false;
  }
  return true;
}

// Calls visit(item, index) for each item of the list `value`; the item's
// location is at.Index(index).
template <typename Visit>
bool ForEachItem(WalkContext& cx, od::value& value, const Loc& at, Visit&& visit) {
  od::array arr;
  OA_WALK(value.get_array().get(arr), at, "a list");
  std::size_t index = 0;
  for (auto item_result : arr) {
    od::value item;
    OA_WALK(std::move(item_result).get(item), at.Index(index), "a JSON value");
    if (!visit(item, index)) return false;
    ++index;
  }
  return true;
}

// The type name of a JSON value as a schema would give it, for the values
// of "enum" and "const". Consumes the value. With `text`, a scalar's value
// as a command line would give it is stored there too: a string unescaped,
// a number or boolean as written, nothing for null or a container.
bool ValueType(WalkContext& cx, od::value& value, const Loc& at, std::vector<std::string>& out,
               std::optional<std::string>* text = nullptr) {
  od::json_type type;
  OA_WALK(value.type().get(type), at, "a JSON value");
  if (type == od::json_type::string && text != nullptr) {
    if (!GetString(cx, value, at, text->emplace())) return false;
    out.emplace_back("string");
    return true;
  }
  std::string_view raw;
  OA_WALK(RawOf(value, raw), at, "a JSON value");
  if (text != nullptr && (type == od::json_type::number || type == od::json_type::boolean)) *text = std::string(raw);
  switch (type) {
    case od::json_type::string:
      out.emplace_back("string");
      break;
    case od::json_type::boolean:
      out.emplace_back("boolean");
      break;
    case od::json_type::null:
      out.emplace_back("null");
      break;
    case od::json_type::number:
      out.emplace_back(raw.find_first_of(".eE") == std::string_view::npos ? "integer" : "number");
      break;
    default:
      out.emplace_back("object");
      break;
  }
  return true;
}

bool ReadTypeList(WalkContext& cx, od::value& member, const Loc& at, std::vector<std::string>& types) {
  od::json_type type;
  OA_WALK(member.type().get(type), at.Member("type"), "a string or a list of strings");
  types.clear();
  if (type != od::json_type::array) return GetString(cx, member, at.Member("type"), types.emplace_back());
  od::array arr;
  OA_WALK(member.get_array().get(arr), at.Member("type"), "a list of strings");
  for (auto item_result : arr) {
    od::value item;
    OA_WALK(std::move(item_result).get(item), at.Member("type"), "a list of strings");
    if (!GetString(cx, item, at.Member("type[]"), types.emplace_back())) return false;
  }
  return true;
}

// Nesting of "allOf", "oneOf" and "anyOf" followed for a type; deeper ones
// are left out.
constexpr int kMaxSchemaDepth = 16;

bool ReadSchemaAt(WalkContext& cx, od::value& value, const Loc& at, int depth, SchemaDraft& draft) {
  return ForEachMember(cx, value, at, [&](std::string_view key, od::field& field) -> bool {
    od::value member = field.value();
    if (key == "type") return ReadTypeList(cx, member, at, draft.types);
    if (key == "$ref") return GetString(cx, member, at.Member("$ref"), draft.ref);
    if (key == "const") return ValueType(cx, member, at.Member("const"), draft.hints);
    if (key == "enum") {
      draft.values.clear();
      return ForEachItem(cx, member, at.Member("enum"), [&](od::value& item, std::size_t index) -> bool {
        std::optional<std::string> text;
        if (!ValueType(cx, item, at.Member("enum").Index(index), draft.hints, &text)) return false;
        if (text) draft.values.push_back(std::move(*text));
        return true;
      });
    }
    if ((key == "allOf" || key == "oneOf" || key == "anyOf") && depth < kMaxSchemaDepth) {
      return ForEachItem(cx, member, at.Member(key), [&](od::value& item, std::size_t index) -> bool {
        SchemaDraft part;
        Loc parts_at = at.Member(key);
        if (!ReadSchemaAt(cx, item, parts_at.Index(index), depth + 1, part)) return false;
        std::vector<std::string>& from = part.types.empty() ? part.hints : part.types;
        draft.hints.insert(draft.hints.end(), from.begin(), from.end());
        if (part.types.empty() && !part.ref.empty()) draft.part_refs.push_back(std::move(part.ref));
        for (std::string& ref : part.part_refs) draft.part_refs.push_back(std::move(ref));
        return true;
      });
    }
    return true;
  });
}

// Gives up a walk that decodes extensions at a value that does not decode.
// Its message is never shown: the loader walks the document again, only
// skipping the values, and leaves the error to a Decoder, which reports it
// from the raw text the way it does for any value.
[[gnu::cold, gnu::noinline]] bool ExtensionFailed(WalkContext& cx, std::string_view key) {
  cx.extension_failed = true;
  cx.error = base::Error{"cannot decode extension " + Quoted(key)};
  return false;
}

// An extension member: its key and raw text. When the context asks for it,
// its value is decoded (or checked) from the parse of the document, which
// spares a parse of its own later.
bool ReadExtension(WalkContext& cx, std::string_view key, od::field& field, const Loc& at,
                   std::vector<Extension>& out) {
  od::value member = field.value();
  std::string_view raw;
  // Operations tend to carry a handful of extensions: room for them at
  // once spares growing the list, and moving its values, one by one.
  if (out.empty()) out.reserve(8);
  if (!cx.decode_extensions) {
    OA_WALK(RawOf(member, raw), at.Member(key), "a JSON value");
    out.emplace_back(std::string(key), raw);
    return true;
  }
  // The raw text is the one RawOf gives: a scalar's token, or a
  // container's text from its bracket up to the token after it, which the
  // parse stands at once the container has been read to its end.
  const char* start = member.raw_json_token().data();
  raw = member.raw_json_token();
  Extension& ext = out.emplace_back(std::string(key), std::string_view());
  bool keep = !cx.decoded_prefix.empty() && key.substr(0, cx.decoded_prefix.size()) == cx.decoded_prefix;
  json::Value value;
  if (DecodeValue(member, keep ? &value : nullptr, 1) != simdjson::SUCCESS) return ExtensionFailed(cx, key);
  if (*start == '{' || *start == '[') {
    const char* end = nullptr;
    if (member.current_location().get(end) != simdjson::SUCCESS || end <= start) return ExtensionFailed(cx, key);
    raw = std::string_view(start, static_cast<std::size_t>(end - start));
  }
  ext.raw = raw;
  ext.decodes = true;
  if (keep) ext.value = std::move(value);
  return true;
}

bool ReadOperation(WalkContext& cx, od::value& value, const Loc& at, OperationDraft& draft) {
  return ForEachMember(cx, value, at, [&](std::string_view key, od::field& field) -> bool {
    if (key.substr(0, 2) == "x-") return ReadExtension(cx, key, field, at, draft.op.extensions);
    std::string_view* text_target = nullptr;
    if (key == "operationId") text_target = &draft.op.operation_id;
    if (key == "summary") text_target = &draft.op.summary;
    if (key == "description") text_target = &draft.op.description;
    if (text_target != nullptr) {
      od::value member = field.value();
      return GetText(cx, member, at.Member(key), *text_target);
    }
    if (key == "tags") {
      od::value member = field.value();
      draft.op.tags.clear();
      return ForEachItem(cx, member, at.Member("tags"), [&](od::value& item, std::size_t index) -> bool {
        Loc tags_at = at.Member("tags");
        return GetText(cx, item, tags_at.Index(index), draft.op.tags.emplace_back());
      });
    }
    if (key == "parameters") {
      od::value member = field.value();
      draft.op.parameters.clear();
      draft.param_refs.clear();
      return ForEachItem(cx, member, at.Member("parameters"), [&](od::value& item, std::size_t index) -> bool {
        ParamDraft param;
        Loc params_at = at.Member("parameters");
        if (!ReadParameter(cx, item, params_at.Index(index), param)) return false;
        // A parameter with references stands empty in the list until they
        // are followed.
        if (param.HasReferences()) {
          draft.param_refs.emplace_back(draft.op.parameters.size(), std::move(param));
          draft.op.parameters.emplace_back();
        } else {
          draft.op.parameters.push_back(std::move(param.param));
        }
        return true;
      });
    }
    if (key == "requestBody") {
      od::value member = field.value();
      BodyDraft body;
      if (!ReadRequestBody(cx, member, at.Member("requestBody"), body)) return false;
      draft.op.request_body = std::move(body.body);
      draft.body_ref = std::move(body.ref);
    }
    return true;
  });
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

bool ReadSchema(WalkContext& cx, od::value& value, const Loc& at, SchemaDraft& out) {
  return ReadSchemaAt(cx, value, at, 0, out);
}

bool ReadParameter(WalkContext& cx, od::value& value, const Loc& at, ParamDraft& draft) {
  bool read = ForEachMember(cx, value, at, [&](std::string_view key, od::field& field) -> bool {
    od::value member = field.value();
    if (key == "name") return GetString(cx, member, at.Member(key), draft.param.name);
    if (key == "in") return GetString(cx, member, at.Member(key), draft.param.in);
    if (key == "$ref") return GetString(cx, member, at.Member(key), draft.ref);
    if (key == "description") return GetText(cx, member, at.Member(key), draft.param.description);
    if (key == "required") return GetBool(cx, member, at.Member("required"), draft.param.required);
    if (key == "style") return GetString(cx, member, at.Member(key), draft.param.style);
    if (key == "explode") return GetBool(cx, member, at.Member(key), draft.param.explode.emplace());
    if (key == "schema") {
      draft.param.has_schema = true;
      draft.schema = SchemaDraft();
      if (!ReadSchema(cx, member, at.Member("schema"), draft.schema)) return false;
      draft.param.values = std::move(draft.schema.values);
      return true;
    }
    return true;
  });
  if (!read) return false;
  // Without references the type is known now.
  if (!draft.schema.types.empty()) {
    draft.param.types = std::move(draft.schema.types);
  } else if (!draft.HasReferences()) {
    draft.param.types = SchemaTypeList(draft.schema, {});
  }
  return true;
}

bool ReadRequestBody(WalkContext& cx, od::value& value, const Loc& at, BodyDraft& draft) {
  return ForEachMember(cx, value, at, [&](std::string_view key, od::field& field) -> bool {
    if (key.substr(0, 2) == "x-") return ReadExtension(cx, key, field, at, draft.body.extensions);
    od::value member = field.value();
    if (key == "description") return GetText(cx, member, at.Member(key), draft.body.description);
    if (key == "$ref") return GetString(cx, member, at.Member(key), draft.ref);
    if (key == "required") return GetBool(cx, member, at.Member("required"), draft.body.required);
    return true;
  });
}

bool ReadPathItem(WalkContext& cx, od::value& value, const Loc& at, PathItemDraft& draft) {
  // Method keys on one line keep the order of their methods: a line feed
  // between one method key and the next starts a new row.
  const char* last_key = nullptr;
  std::size_t row = 0;
  od::object obj;
  OA_WALK(value.get_object().get(obj), at, "an object");
  for (auto field_result : obj) {
    od::field field;
    OA_WALK(std::move(field_result).get(field), at, "an object");
    // The key's place in the text, before reading the key consumes it.
    const char* key_at = field.key().raw();
    std::string_view key;
    OA_WALK(field.unescaped_key().get(key), at, "an object");
    od::value member = field.value();
    if (key == "$ref") {
      if (!GetString(cx, member, at.Member(key), draft.ref)) return false;
    } else if (key == "parameters") {
      draft.parameters.clear();
      bool read = ForEachItem(cx, member, at.Member("parameters"), [&](od::value& item, std::size_t index) -> bool {
        Loc params_at = at.Member("parameters");
        return ReadParameter(cx, item, params_at.Index(index), draft.parameters.emplace_back());
      });
      if (!read) return false;
    } else if (int rank = MethodRank(key); rank >= 0) {
      if (last_key != nullptr && std::memchr(last_key, '\n', static_cast<std::size_t>(key_at - last_key)) != nullptr) {
        ++row;
      }
      last_key = key_at;
      OperationDraft& op = draft.operations.emplace_back();
      op.op.method = kMethods[static_cast<std::size_t>(rank)];
      op.row = row;
      if (!ReadOperation(cx, member, at.Member(kMethods[static_cast<std::size_t>(rank)]), op)) return false;
    }
  }
  // Method keys in the order of their rows; on one row, by method. Mostly
  // they are in that order already, and sorting would only allocate.
  auto before = [](const OperationDraft& a, const OperationDraft& b) {
    if (a.row != b.row) return a.row < b.row;
    return MethodRank(a.op.method) < MethodRank(b.op.method);
  };
  if (!std::is_sorted(draft.operations.begin(), draft.operations.end(), before)) {
    std::stable_sort(draft.operations.begin(), draft.operations.end(), before);
  }
  return true;
}

}  // namespace openapi::internal
