// References into the document: "$ref" of parameters, request bodies,
// schemas and path items, followed after the walk from the raw text of
// their targets.
#include <algorithm>
#include <utility>

#include "openapi/internal.hpp"

namespace openapi::internal {
namespace {

// Longest chain of references followed for one item; a longer chain in a
// real description is a mistake, in a hostile one an attempt to stall us.
constexpr std::size_t kMaxRefChain = 64;

// Follows one more link of a reference chain; fails on a cycle or a chain
// too long to be meant.
base::Status Enter(std::vector<std::string>& chain, const std::string& ref) {
  if (std::find(chain.begin(), chain.end(), ref) != chain.end()) {
    return base::Fail("circular reference " + Quoted(ref));
  }
  if (chain.size() >= kMaxRefChain) return base::Fail("reference chain too long at " + Quoted(ref));
  chain.push_back(ref);
  return base::Ok();
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

simdjson::error_code References::Iterate(std::string_view raw, od::document& doc) {
  // Views point into the document, whose padding lies behind its end, so the
  // bytes the parser may read past the view are always there.
  auto capacity = static_cast<std::size_t>(data_ + capacity_ - raw.data());
  return parser_.iterate(raw.data(), raw.size(), capacity).get(doc);
}

base::Result<std::string_view> References::ResolvePointer(const std::string& pointer) {
  if (auto it = resolved_.find(pointer); it != resolved_.end()) return it->second;
  if (pointer.empty()) return std::string_view(data_, size_);
  std::size_t slash = pointer.rfind('/');
  std::string parent = pointer.substr(0, slash);
  std::string token;
  for (std::size_t i = slash + 1; i < pointer.size(); ++i) {
    if (pointer[i] != '~') {
      token += pointer[i];
      continue;
    }
    if (i + 1 < pointer.size() && (pointer[i + 1] == '0' || pointer[i + 1] == '1')) {
      token += pointer[i + 1] == '0' ? '~' : '/';
      ++i;
      continue;
    }
    return base::Fail("invalid reference \"#" + pointer + "\": bad ~ escape");
  }
  auto indexed = index_.find(parent);
  if (indexed == index_.end()) {
    auto parent_raw = ResolvePointer(parent);
    if (!parent_raw) return base::Fail(parent_raw.error());
    std::unordered_map<std::string, std::string_view> members;
    od::document doc;
    std::string where = "reference \"#" + pointer + "\"";
    OA_CHECK(Iterate(*parent_raw, doc), where, "a JSON value");
    od::json_type type;
    OA_CHECK(doc.type().get(type), where, "a JSON value");
    if (type == od::json_type::object) {
      od::object obj;
      OA_CHECK(doc.get_object().get(obj), where, "an object");
      for (auto field_result : obj) {
        od::field field;
        OA_CHECK(std::move(field_result).get(field), where, "an object");
        std::string_view key;
        OA_CHECK(field.unescaped_key().get(key), where, "an object");
        od::value value = field.value();
        std::string_view raw;
        OA_CHECK(RawOf(value, raw), where, "a JSON value");
        members.emplace(std::string(key), raw);  // the first of duplicate names wins
      }
    } else if (type == od::json_type::array) {
      od::array arr;
      OA_CHECK(doc.get_array().get(arr), where, "a list");
      std::size_t i = 0;
      for (auto item_result : arr) {
        od::value value;
        OA_CHECK(std::move(item_result).get(value), where, "a list");
        std::string_view raw;
        OA_CHECK(RawOf(value, raw), where, "a JSON value");
        members.emplace(std::to_string(i++), raw);
      }
    }
    indexed = index_.emplace(parent, std::move(members)).first;
  }
  auto member = indexed->second.find(token);
  if (member == indexed->second.end()) {
    return base::Fail("dangling reference \"#" + pointer + "\": no such member");
  }
  resolved_.emplace(pointer, member->second);
  return member->second;
}

base::Result<std::string_view> References::Target(const std::string& ref) {
  if (ref.empty() || ref[0] != '#') {
    return base::Fail("unsupported reference " + Quoted(ref) + ": only references into this document are read");
  }
  // The fragment is URI-encoded: %XX stands for one byte.
  std::string pointer;
  for (std::size_t i = 1; i < ref.size(); ++i) {
    if (ref[i] == '%' && i + 2 < ref.size() && HexDigit(ref[i + 1]) >= 0 && HexDigit(ref[i + 2]) >= 0) {
      pointer += static_cast<char>(HexDigit(ref[i + 1]) * 16 + HexDigit(ref[i + 2]));
      i += 2;
    } else {
      pointer += ref[i];
    }
  }
  if (!pointer.empty() && pointer[0] != '/') {
    return base::Fail("invalid reference " + Quoted(ref) + ": not a JSON pointer");
  }
  return ResolvePointer(pointer);
}

base::Status References::Open(const std::string& ref, std::string_view raw, std::string_view what, od::document& doc,
                              od::value& value, std::string& where) {
  where = std::string(what) + " " + Quoted(ref);
  // Every target read counts against the budget, so that no arrangement of
  // references can make the reader's work grow without bound.
  if (raw.size() > work_left_) {
    return base::Fail("references read too much of the document (more than " + std::to_string(work_limit_ >> 20) +
                      " MB in all) at " + where);
  }
  work_left_ -= raw.size();
  OA_CHECK(Iterate(raw, doc), where, "an object");
  OA_CHECK(doc.get_value().get(value), where, "an object");
  return base::Ok();
}

base::Status References::Open(const std::string& ref, std::string_view what, od::document& doc, od::value& value,
                              std::string& where) {
  auto raw = Target(ref);
  if (!raw) return base::Fail(raw.error());
  return Open(ref, *raw, what, doc, value, where);
}

base::Result<std::vector<std::string>> References::RefTypes(const std::string& ref, std::vector<std::string>& chain) {
  TESSARO_TRY(Enter(chain, ref));
  auto raw = Target(ref);
  if (!raw) return base::Fail(raw.error());
  // A schema named many times (or reached along many ways: each part of an
  // "allOf" may name the same schema, which names the next one twice...)
  // is read once. What it gives does not depend on the way it was reached,
  // so only its result is kept.
  const TargetKey key{raw->data(), raw->size()};
  if (auto known = types_.find(key); known != types_.end()) return known->second;
  od::document doc;
  od::value value;
  std::string where;
  TESSARO_TRY(Open(ref, *raw, "schema", doc, value, where));
  WalkContext cx(texts_);
  SchemaDraft schema;
  if (!ReadSchema(cx, value, RootLoc(where), schema)) return cx.Failure();
  auto types = SchemaTypes(schema, chain);
  if (types) types_.emplace(key, *types);
  return types;
}

std::vector<std::string> References::RefValues(const std::string& ref) {
  std::vector<std::string> chain;
  std::vector<TargetKey> passed;
  std::vector<std::string> found;
  std::string next = ref;
  while (!next.empty()) {
    // The values only help completion: a chain that breaks gives none, and
    // the types, which follow the same chain, report it where they need it.
    if (!Enter(chain, next)) return {};
    auto raw = Target(next);
    if (!raw) return {};
    const TargetKey key{raw->data(), raw->size()};
    if (auto known = values_.find(key); known != values_.end()) {
      found = known->second;
      break;
    }
    passed.push_back(key);
    od::document doc;
    od::value value;
    std::string where;
    if (!Open(next, *raw, "schema", doc, value, where)) return {};
    WalkContext cx(texts_);
    SchemaDraft schema;
    if (!ReadSchema(cx, value, RootLoc(where), schema)) return {};
    if (!schema.values.empty()) {
      found = std::move(schema.values);
      break;
    }
    next = std::move(schema.ref);
  }
  // Every schema on the way leads to the same values.
  for (const TargetKey& key : passed) values_.emplace(key, found);
  return found;
}

base::Result<std::vector<std::string>> References::SchemaTypes(const SchemaDraft& schema,
                                                               std::vector<std::string>& chain) {
  if (schema.types.empty() && !schema.ref.empty()) return RefTypes(schema.ref, chain);
  std::vector<std::string> part_types;
  if (schema.types.empty()) {
    for (const std::string& ref : schema.part_refs) {
      // Each part follows its own chain: two parts may name one schema.
      std::vector<std::string> part_chain = chain;
      auto types = RefTypes(ref, part_chain);
      if (!types) return base::Fail(types.error());
      // A part that is no one scalar type makes the whole none.
      part_types.insert(part_types.end(), types->begin(), types->end());
      if (types->empty()) part_types.emplace_back("object");
    }
  }
  return SchemaTypeList(schema, part_types);
}

base::Result<Parameter> References::FinishParameter(ParamDraft draft) {
  std::vector<std::string> chain;
  return FinishParameter(std::move(draft), chain);
}

base::Result<Parameter> References::FinishParameter(ParamDraft draft, std::vector<std::string>& chain) {
  if (!draft.ref.empty()) {
    TESSARO_TRY(Enter(chain, draft.ref));
    auto raw = Target(draft.ref);
    if (!raw) return base::Fail(raw.error());
    // Many operations tend to share one parameter: it is finished once.
    const TargetKey key{raw->data(), raw->size()};
    if (auto known = params_.find(key); known != params_.end()) return known->second;
    od::document doc;
    od::value value;
    std::string where;
    TESSARO_TRY(Open(draft.ref, *raw, "parameter", doc, value, where));
    WalkContext cx(texts_);
    ParamDraft target;
    if (!ReadParameter(cx, value, RootLoc(where), target)) return cx.Failure();
    auto finished = FinishParameter(std::move(target), chain);
    if (finished) params_.emplace(key, *finished);
    return finished;
  }
  if (draft.param.types.empty()) {
    std::vector<std::string> schema_chain;
    auto types = SchemaTypes(draft.schema, schema_chain);
    if (!types) return base::Fail(types.error());
    draft.param.types = std::move(*types);
  }
  // A schema without an "enum" of its own offers the values of the schema
  // it refers to.
  if (draft.param.values.empty() && !draft.schema.ref.empty()) draft.param.values = RefValues(draft.schema.ref);
  return std::move(draft.param);
}

base::Result<RequestBody> References::FinishBody(BodyDraft draft) {
  std::vector<std::string> chain;
  return FinishBody(std::move(draft), chain);
}

base::Result<RequestBody> References::FinishBody(BodyDraft draft, std::vector<std::string>& chain) {
  if (draft.ref.empty()) return std::move(draft.body);
  TESSARO_TRY(Enter(chain, draft.ref));
  od::document doc;
  od::value value;
  std::string where;
  TESSARO_TRY(Open(draft.ref, "request body", doc, value, where));
  WalkContext cx(texts_);
  BodyDraft target;
  if (!ReadRequestBody(cx, value, RootLoc(where), target)) return cx.Failure();
  return FinishBody(std::move(target), chain);
}

base::Status References::FollowPathItem(PathItemDraft& out) {
  std::vector<std::string> chain;
  std::string next = std::move(out.ref);
  out.ref.clear();
  // Members written next to a "$ref" come first; the target adds what they
  // leave out, and so on down the chain.
  while (!next.empty()) {
    TESSARO_TRY(Enter(chain, next));
    od::document doc;
    od::value value;
    std::string where;
    TESSARO_TRY(Open(next, "path item", doc, value, where));
    WalkContext cx(texts_);
    PathItemDraft target;
    if (!ReadPathItem(cx, value, RootLoc(where), target)) return cx.Failure();
    for (OperationDraft& op : target.operations) {
      bool taken = std::any_of(out.operations.begin(), out.operations.end(),
                               [&](const OperationDraft& have) { return have.op.method == op.op.method; });
      if (!taken) out.operations.push_back(std::move(op));
    }
    if (out.parameters.empty()) out.parameters = std::move(target.parameters);
    next = std::move(target.ref);
  }
  return base::Ok();
}

}  // namespace openapi::internal
