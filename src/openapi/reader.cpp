// LoadV3 on simdjson On-Demand. The document (about 1 MB for the built-in
// description) is walked once, front to back, without building a tree: only
// `paths` is descended into, everything else is skipped by its brackets.
// References are resolved after the walk from raw text: each container on
// the way to a reference target is indexed once (member name -> raw JSON
// text, views into the document buffer), so many references cost one pass
// over the containers they point into, not one pass over the whole document
// each.
#include <simdjson.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <memory>
#include <unordered_map>
#include <utility>

#include "base/text.hpp"
#include "openapi/document.hpp"

namespace openapi {
namespace {

namespace od = simdjson::ondemand;

constexpr std::array<std::string_view, 8> kMethods = {"get",     "put",  "post",  "delete",
                                                      "options", "head", "patch", "trace"};
// Longest chain of references followed for one item; a longer chain in a
// real description is a mistake, in a hostile one an attempt to stall us.
constexpr std::size_t kMaxRefChain = 64;

int MethodRank(std::string_view key) {
  for (std::size_t i = 0; i < kMethods.size(); ++i) {
    if (kMethods[i] == key) return static_cast<int>(i);
  }
  return -1;
}

// The two kinds of failure: the bytes are no JSON (the reader refuses the
// document), or the JSON is no usable OpenAPI model.
struct Failure {
  bool syntax = false;
  std::string message;
};

template <typename T>
using Res = std::variant<T, Failure>;

Failure FromCode(simdjson::error_code code, std::string_view where, std::string_view expected) {
  if (code == simdjson::INCORRECT_TYPE) {
    return Failure{false, std::string(where) + ": expected " + std::string(expected)};
  }
  return Failure{true, "invalid JSON: " + std::string(simdjson::error_message(code))};
}

// Quotes a name for a location in an error message.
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

  std::string Text() const {
    std::string out = parent != nullptr ? parent->Text() : std::string();
    switch (kind) {
      case Kind::kRoot: out += name; break;
      case Kind::kMember: out += "." + std::string(name); break;
      case Kind::kIndex: out += "[" + std::to_string(index) + "]"; break;
      case Kind::kKey: out += "[" + Quoted(name) + "]"; break;
    }
    return out;
  }
};

Loc RootLoc(std::string_view name) { return Loc{nullptr, Loc::Kind::kRoot, name, 0}; }

#define OA_CHECK(expr, where, expected)                                     \
  do {                                                                      \
    auto oa_code_ = (expr);                                                 \
    if (oa_code_ != simdjson::SUCCESS) return FromCode(oa_code_, where, expected); \
  } while (0)

// Raw JSON text of a value: the whole bracketed text of a container, the
// token of a scalar. Consumes the value.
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

// Line feeds in [begin, end). The walk counts them across the whole of
// `paths`, so this runs over most of the document at every start: 32 bytes
// at a time with AVX2, else 16 with SSE2 (every x86-64).
#if defined(__x86_64__)
[[gnu::target("avx2")]] std::size_t CountLineFeedsAvx2(const char*& begin, const char* end) {
  std::size_t count = 0;
  const __m256i newline = _mm256_set1_epi8('\n');
  while (end - begin >= 32) {
    // Up to 255 blocks before the byte counters could overflow.
    __m256i sums = _mm256_setzero_si256();
    for (int blocks = 0; blocks < 255 && end - begin >= 32; ++blocks, begin += 32) {
      __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(begin));
      sums = _mm256_sub_epi8(sums, _mm256_cmpeq_epi8(bytes, newline));
    }
    __m256i wide = _mm256_sad_epu8(sums, _mm256_setzero_si256());
    count += static_cast<std::size_t>(_mm256_extract_epi64(wide, 0) + _mm256_extract_epi64(wide, 1) +
                                      _mm256_extract_epi64(wide, 2) + _mm256_extract_epi64(wide, 3));
  }
  return count;
}
#endif

std::size_t CountLineFeeds(const char* begin, const char* end) {
  std::size_t count = 0;
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx2")) count += CountLineFeedsAvx2(begin, end);
#endif
#if defined(__SSE2__)
  const __m128i newline = _mm_set1_epi8('\n');
  while (end - begin >= 16) {
    __m128i sums = _mm_setzero_si128();
    for (int blocks = 0; blocks < 255 && end - begin >= 16; ++blocks, begin += 16) {
      __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin));
      sums = _mm_sub_epi8(sums, _mm_cmpeq_epi8(bytes, newline));
    }
    __m128i wide = _mm_sad_epu8(sums, _mm_setzero_si128());
    count += static_cast<std::size_t>(_mm_cvtsi128_si64(wide)) +
             static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(wide, wide)));
  }
#endif
  return count + static_cast<std::size_t>(std::count(begin, end, '\n'));
}

// Counts lines from key positions that mostly move forward through the buffer.
class LineCounter {
 public:
  explicit LineCounter(const char* base) : base_(base) {}
  std::size_t LineOf(const char* at) {
    std::size_t offset = static_cast<std::size_t>(at - base_);
    if (offset >= pos_) {
      line_ += CountLineFeeds(base_ + pos_, base_ + offset);
    } else {
      line_ -= CountLineFeeds(base_ + offset, base_ + pos_);
    }
    pos_ = offset;
    return line_;
  }

 private:
  const char* base_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
};

// A parameter as written, before its references are followed.
struct ParamDraft {
  Parameter param;
  std::string ref;         // "$ref" of the parameter itself
  std::string schema_ref;  // "$ref" of its schema
};

struct BodyDraft {
  RequestBody body;
  std::string ref;
};

// The references of one parameter, by its place in the operation's list.
struct ParamRefs {
  std::size_t index = 0;
  std::string ref;
  std::string schema_ref;
};

// An operation as read: its model, with the parameters and the request body
// as written, and the references still to follow (none, in most documents).
struct OperationDraft {
  Operation op;
  std::vector<ParamRefs> param_refs;
  std::string body_ref;
};

// Texts of the model that had to be unescaped; the other texts view the
// document. A deque, so that growing it moves no text already viewed.
using Texts = std::deque<std::string>;

// The text of a string value. Written without escapes, it is a view into
// the document, read without copying it; otherwise the parser's unescaped
// copy, which lasts only until the parser's next string, and `in_document`
// is false.
Res<std::string_view> ReadText(od::value& value, const Loc& at, bool& in_document) {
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

Res<std::string> GetString(od::value& value, const Loc& at) {
  bool in_document = false;
  auto text = ReadText(value, at, in_document);
  if (auto* f = std::get_if<Failure>(&text)) return *f;
  return std::string(std::get<std::string_view>(text));
}

// A text for the model, which outlives the parser: a view into the
// document, or into `texts` when it had to be unescaped.
Res<std::string_view> GetText(od::value& value, const Loc& at, Texts& texts) {
  bool in_document = false;
  auto text = ReadText(value, at, in_document);
  if (auto* f = std::get_if<Failure>(&text)) return *f;
  if (in_document) return std::get<std::string_view>(text);
  return std::string_view(texts.emplace_back(std::get<std::string_view>(text)));
}

Res<bool> GetBool(od::value& value, const Loc& at) {
  bool b = false;
  OA_CHECK(value.get_bool().get(b), at.Text(), "a boolean");
  return b;
}

// Calls visit(key, field) for each member of the object `value`, in order;
// stops at the first failure, of the walk or of `visit`.
template <typename Visit>
Res<std::monostate> ForEachMember(od::value& value, const Loc& at, Visit&& visit) {
  od::object obj;
  OA_CHECK(value.get_object().get(obj), at.Text(), "an object");
  for (auto field_result : obj) {
    od::field field;
    OA_CHECK(std::move(field_result).get(field), at.Text(), "an object");
    std::string_view key;
    OA_CHECK(field.unescaped_key().get(key), at.Text(), "an object");
    Res<std::monostate> done = visit(key, field);
    if (auto* f = std::get_if<Failure>(&done)) return *f;
  }
  return std::monostate{};
}

// Reads a schema: its "type" (a name or a list of names) and "$ref".
Res<std::monostate> ReadSchema(od::value& value, const Loc& at, std::vector<std::string>& types,
                               std::string& ref) {
  auto walked = ForEachMember(value, at, [&](std::string_view key, od::field& field) -> Res<std::monostate> {
    od::value member = field.value();
    if (key == "type") {
      od::json_type type;
      Loc type_at = at.Member("type");
      OA_CHECK(member.type().get(type), type_at.Text(), "a string or a list of strings");
      types.clear();
      if (type == od::json_type::array) {
        od::array arr;
        OA_CHECK(member.get_array().get(arr), type_at.Text(), "a list of strings");
        for (auto item_result : arr) {
          od::value item;
          OA_CHECK(std::move(item_result).get(item), type_at.Text(), "a list of strings");
          auto name = GetString(item, at.Member("type[]"));
          if (auto* f = std::get_if<Failure>(&name)) return *f;
          types.push_back(std::move(std::get<std::string>(name)));
        }
      } else {
        auto name = GetString(member, type_at);
        if (auto* f = std::get_if<Failure>(&name)) return *f;
        types.push_back(std::move(std::get<std::string>(name)));
      }
    } else if (key == "$ref") {
      auto text = GetString(member, at.Member("$ref"));
      if (auto* f = std::get_if<Failure>(&text)) return *f;
      ref = std::move(std::get<std::string>(text));
    }
    return std::monostate{};
  });
  return walked;
}

Res<ParamDraft> ReadParameter(od::value& value, const Loc& at, Texts& texts) {
  ParamDraft draft;
  auto walked = ForEachMember(value, at, [&](std::string_view key, od::field& field) -> Res<std::monostate> {
    od::value member = field.value();
    std::string* text_target = nullptr;
    if (key == "name") text_target = &draft.param.name;
    if (key == "in") text_target = &draft.param.in;
    if (key == "$ref") text_target = &draft.ref;
    if (key == "description") {
      auto text = GetText(member, at.Member(key), texts);
      if (auto* f = std::get_if<Failure>(&text)) return *f;
      draft.param.description = std::get<std::string_view>(text);
    } else if (text_target != nullptr) {
      auto text = GetString(member, at.Member(key));
      if (auto* f = std::get_if<Failure>(&text)) return *f;
      *text_target = std::move(std::get<std::string>(text));
    } else if (key == "required") {
      auto b = GetBool(member, at.Member("required"));
      if (auto* f = std::get_if<Failure>(&b)) return *f;
      draft.param.required = std::get<bool>(b);
    } else if (key == "schema") {
      draft.param.has_schema = true;
      auto done = ReadSchema(member, at.Member("schema"), draft.param.types, draft.schema_ref);
      if (auto* f = std::get_if<Failure>(&done)) return *f;
    }
    return std::monostate{};
  });
  if (auto* f = std::get_if<Failure>(&walked)) return *f;
  return draft;
}

Res<std::monostate> ReadExtension(od::field& field, std::string_view key, const Loc& at,
                                  std::vector<Extension>& out) {
  od::value member = field.value();
  std::string_view raw;
  OA_CHECK(RawOf(member, raw), at.Member(key).Text(), "a JSON value");
  out.push_back(Extension{std::string(key), raw});
  return std::monostate{};
}

Res<BodyDraft> ReadRequestBody(od::value& value, const Loc& at, Texts& texts) {
  BodyDraft draft;
  auto walked = ForEachMember(value, at, [&](std::string_view key, od::field& field) -> Res<std::monostate> {
    if (key.substr(0, 2) == "x-") {
      auto done = ReadExtension(field, key, at, draft.body.extensions);
      if (auto* f = std::get_if<Failure>(&done)) return *f;
      return std::monostate{};
    }
    od::value member = field.value();
    if (key == "description") {
      auto text = GetText(member, at.Member(key), texts);
      if (auto* f = std::get_if<Failure>(&text)) return *f;
      draft.body.description = std::get<std::string_view>(text);
    } else if (key == "$ref") {
      auto text = GetString(member, at.Member(key));
      if (auto* f = std::get_if<Failure>(&text)) return *f;
      draft.ref = std::move(std::get<std::string>(text));
    } else if (key == "required") {
      auto b = GetBool(member, at.Member("required"));
      if (auto* f = std::get_if<Failure>(&b)) return *f;
      draft.body.required = std::get<bool>(b);
    }
    return std::monostate{};
  });
  if (auto* f = std::get_if<Failure>(&walked)) return *f;
  return draft;
}

Res<OperationDraft> ReadOperation(od::value& value, const Loc& at, Texts& texts) {
  OperationDraft draft;
  auto walked = ForEachMember(value, at, [&](std::string_view key, od::field& field) -> Res<std::monostate> {
    if (key.substr(0, 2) == "x-") {
      auto done = ReadExtension(field, key, at, draft.op.extensions);
      if (auto* f = std::get_if<Failure>(&done)) return *f;
      return std::monostate{};
    }
    od::value member = field.value();
    std::string_view* text_target = nullptr;
    if (key == "operationId") text_target = &draft.op.operation_id;
    if (key == "summary") text_target = &draft.op.summary;
    if (key == "description") text_target = &draft.op.description;
    if (text_target != nullptr) {
      auto text = GetText(member, at.Member(key), texts);
      if (auto* f = std::get_if<Failure>(&text)) return *f;
      *text_target = std::get<std::string_view>(text);
    } else if (key == "parameters") {
      od::array arr;
      Loc params_at = at.Member("parameters");
      OA_CHECK(member.get_array().get(arr), params_at.Text(), "a list");
      draft.op.parameters.clear();
      draft.param_refs.clear();
      std::size_t index = 0;
      for (auto item_result : arr) {
        Loc item_at = params_at.Index(index++);
        od::value item;
        OA_CHECK(std::move(item_result).get(item), item_at.Text(), "an object");
        auto param = ReadParameter(item, item_at, texts);
        if (auto* f = std::get_if<Failure>(&param)) return *f;
        auto& read = std::get<ParamDraft>(param);
        if (!read.ref.empty() || !read.schema_ref.empty()) {
          draft.param_refs.push_back(
              ParamRefs{draft.op.parameters.size(), std::move(read.ref), std::move(read.schema_ref)});
        }
        draft.op.parameters.push_back(std::move(read.param));
      }
    } else if (key == "requestBody") {
      auto body = ReadRequestBody(member, at.Member("requestBody"), texts);
      if (auto* f = std::get_if<Failure>(&body)) return *f;
      auto& read = std::get<BodyDraft>(body);
      draft.op.request_body = std::move(read.body);
      draft.body_ref = std::move(read.ref);
    }
    return std::monostate{};
  });
  if (auto* f = std::get_if<Failure>(&walked)) return *f;
  return draft;
}

class Loader {
 public:
  // Reads `bytes` in place when `padding` readable bytes follow them (the
  // parser reads a little past the end), else from a padded copy.
  Loader(std::string_view bytes, std::size_t padding) {
    if (padding >= simdjson::SIMDJSON_PADDING) {
      data_ = bytes.data();
      size_ = bytes.size();
      capacity_ = bytes.size() + padding;
    } else {
      // Zero bytes behind the text give the parser its padding.
      auto copy = std::make_shared<std::string>(bytes.size() + simdjson::SIMDJSON_PADDING, '\0');
      bytes.copy(copy->data(), bytes.size());
      data_ = copy->data();
      size_ = bytes.size();
      capacity_ = copy->size();
      copy_ = std::move(copy);
    }
  }

  base::Result<Document> Load();

 private:
  Res<std::monostate> WalkPaths(od::value& paths);
  Res<std::monostate> ResolveAll(Document& doc);
  Res<Parameter> FinishParameter(ParamDraft draft, std::vector<std::string>& chain);
  Res<RequestBody> FinishBody(BodyDraft draft, std::vector<std::string>& chain);
  Res<std::vector<std::string>> SchemaTypes(const std::string& ref, std::vector<std::string>& chain);
  // The raw text that a local reference ("#/a/b") points at.
  Res<std::string_view> Target(const std::string& ref);
  Res<std::string_view> ResolvePointer(const std::string& pointer);
  // Starts the helper parser on a view into the document buffer.
  simdjson::error_code IterateRaw(std::string_view raw, od::document& doc);

  std::shared_ptr<const std::string> copy_;
  const char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;  // readable bytes from data_ on
  od::parser parser_;
  od::parser aux_parser_;
  Document doc_;
  std::shared_ptr<Texts> texts_ = std::make_shared<Texts>();
  // The operations of the path item being read, before they are put in
  // the order of their lines; kept for its capacity.
  std::vector<OperationDraft> path_ops_;
  // References still to follow, in the order they are resolved: for each
  // operation, its parameters' references, then its body's.
  struct Pending {
    std::size_t path = 0;
    std::size_t op = 0;
    bool body = false;
    ParamRefs refs;
  };
  std::vector<Pending> pending_;
  // Container pointer -> member name (or array index) -> raw text.
  std::unordered_map<std::string, std::unordered_map<std::string, std::string_view>> index_;
  std::unordered_map<std::string, std::string_view> resolved_;
};

Res<std::monostate> Loader::WalkPaths(od::value& paths) {
  LineCounter lines(data_);
  const Loc paths_at = RootLoc("paths");
  od::object obj;
  OA_CHECK(paths.get_object().get(obj), "paths", "an object");
  for (auto field_result : obj) {
    od::field field;
    OA_CHECK(std::move(field_result).get(field), "paths", "an object");
    std::string_view key;
    OA_CHECK(field.unescaped_key().get(key), "paths", "an object");
    PathItem path{std::string(key), {}};
    Loc item_at = paths_at.Key(path.path);
    od::object item;
    OA_CHECK(field.value().get_object().get(item), item_at.Text(), "an object");
    path_ops_.clear();
    for (auto member_result : item) {
      od::field member;
      OA_CHECK(std::move(member_result).get(member), item_at.Text(), "an object");
      const char* key_at = member.key().raw();
      std::string_view method;
      OA_CHECK(member.unescaped_key().get(method), item_at.Text(), "an object");
      if (MethodRank(method) < 0) continue;
      std::size_t line = lines.LineOf(key_at);
      std::string method_text(method);
      od::value op_value = member.value();
      auto op = ReadOperation(op_value, item_at.Member(method_text), *texts_);
      if (auto* f = std::get_if<Failure>(&op)) return *f;
      auto& draft = std::get<OperationDraft>(op);
      draft.op.method = std::move(method_text);
      draft.op.line = line;
      path_ops_.push_back(std::move(draft));
    }
    std::stable_sort(path_ops_.begin(), path_ops_.end(), [](const OperationDraft& a, const OperationDraft& b) {
      if (a.op.line != b.op.line) return a.op.line < b.op.line;
      return MethodRank(a.op.method) < MethodRank(b.op.method);
    });
    path.operations.reserve(path_ops_.size());
    for (OperationDraft& draft : path_ops_) {
      std::size_t path_index = doc_.paths.size();
      std::size_t op_index = path.operations.size();
      for (ParamRefs& refs : draft.param_refs) {
        pending_.push_back(Pending{path_index, op_index, false, std::move(refs)});
      }
      if (!draft.body_ref.empty()) {
        pending_.push_back(Pending{path_index, op_index, true, ParamRefs{0, std::move(draft.body_ref), {}}});
      }
      path.operations.push_back(std::move(draft.op));
    }
    doc_.paths.push_back(std::move(path));
  }
  return std::monostate{};
}

simdjson::error_code Loader::IterateRaw(std::string_view raw, od::document& doc) {
  // Views point into the document, whose padding lies behind its end, so the bytes
  // the parser may read past the view are always there.
  std::size_t capacity = static_cast<std::size_t>(data_ + capacity_ -
                                                  raw.data());
  return aux_parser_.iterate(raw.data(), raw.size(), capacity).get(doc);
}

Res<std::string_view> Loader::ResolvePointer(const std::string& pointer) {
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
    return Failure{false, "invalid reference \"#" + pointer + "\": bad ~ escape"};
  }
  auto indexed = index_.find(parent);
  if (indexed == index_.end()) {
    auto parent_raw = ResolvePointer(parent);
    if (auto* f = std::get_if<Failure>(&parent_raw)) return *f;
    std::unordered_map<std::string, std::string_view> members;
    od::document doc;
    std::string where = "reference \"#" + pointer + "\"";
    OA_CHECK(IterateRaw(std::get<std::string_view>(parent_raw), doc), where, "a JSON value");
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
    return Failure{false, "dangling reference \"#" + pointer + "\": no such member"};
  }
  resolved_.emplace(pointer, member->second);
  return member->second;
}

Res<std::string_view> Loader::Target(const std::string& ref) {
  if (ref.empty() || ref[0] != '#') {
    return Failure{false, "unsupported reference " + Quoted(ref) + ": only references into this document are read"};
  }
  // The fragment is URI-encoded: %XX stands for one byte.
  std::string pointer;
  for (std::size_t i = 1; i < ref.size(); ++i) {
    auto hex = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    if (ref[i] == '%' && i + 2 < ref.size() && hex(ref[i + 1]) >= 0 && hex(ref[i + 2]) >= 0) {
      pointer += static_cast<char>(hex(ref[i + 1]) * 16 + hex(ref[i + 2]));
      i += 2;
    } else {
      pointer += ref[i];
    }
  }
  if (!pointer.empty() && pointer[0] != '/') {
    return Failure{false, "invalid reference " + Quoted(ref) + ": not a JSON pointer"};
  }
  return ResolvePointer(pointer);
}

// Follows one more link of a reference chain; fails on a cycle or a chain
// too long to be meant.
Res<std::monostate> Enter(std::vector<std::string>& chain, const std::string& ref) {
  if (std::find(chain.begin(), chain.end(), ref) != chain.end()) {
    return Failure{false, "circular reference " + Quoted(ref)};
  }
  if (chain.size() >= kMaxRefChain) return Failure{false, "reference chain too long at " + Quoted(ref)};
  chain.push_back(ref);
  return std::monostate{};
}

Res<std::vector<std::string>> Loader::SchemaTypes(const std::string& ref, std::vector<std::string>& chain) {
  auto entered = Enter(chain, ref);
  if (auto* f = std::get_if<Failure>(&entered)) return *f;
  auto raw = Target(ref);
  if (auto* f = std::get_if<Failure>(&raw)) return *f;
  od::document doc;
  std::string where = "schema " + Quoted(ref);
  OA_CHECK(IterateRaw(std::get<std::string_view>(raw), doc), where, "an object");
  od::value value;
  OA_CHECK(doc.get_value().get(value), where, "an object");
  std::vector<std::string> types;
  std::string next;
  auto done = ReadSchema(value, RootLoc(where), types, next);
  if (auto* f = std::get_if<Failure>(&done)) return *f;
  if (types.empty() && !next.empty()) return SchemaTypes(next, chain);
  return types;
}

Res<Parameter> Loader::FinishParameter(ParamDraft draft, std::vector<std::string>& chain) {
  if (!draft.ref.empty()) {
    auto entered = Enter(chain, draft.ref);
    if (auto* f = std::get_if<Failure>(&entered)) return *f;
    auto raw = Target(draft.ref);
    if (auto* f = std::get_if<Failure>(&raw)) return *f;
    od::document doc;
    std::string where = "parameter " + Quoted(draft.ref);
    OA_CHECK(IterateRaw(std::get<std::string_view>(raw), doc), where, "an object");
    od::value value;
    OA_CHECK(doc.get_value().get(value), where, "an object");
    auto target = ReadParameter(value, RootLoc(where), *texts_);
    if (auto* f = std::get_if<Failure>(&target)) return *f;
    return FinishParameter(std::move(std::get<ParamDraft>(target)), chain);
  }
  if (!draft.schema_ref.empty() && draft.param.types.empty()) {
    std::vector<std::string> schema_chain;
    auto types = SchemaTypes(draft.schema_ref, schema_chain);
    if (auto* f = std::get_if<Failure>(&types)) return *f;
    draft.param.types = std::move(std::get<std::vector<std::string>>(types));
  }
  return std::move(draft.param);
}

Res<RequestBody> Loader::FinishBody(BodyDraft draft, std::vector<std::string>& chain) {
  if (draft.ref.empty()) return std::move(draft.body);
  auto entered = Enter(chain, draft.ref);
  if (auto* f = std::get_if<Failure>(&entered)) return *f;
  auto raw = Target(draft.ref);
  if (auto* f = std::get_if<Failure>(&raw)) return *f;
  od::document doc;
  std::string where = "request body " + Quoted(draft.ref);
  OA_CHECK(IterateRaw(std::get<std::string_view>(raw), doc), where, "an object");
  od::value value;
  OA_CHECK(doc.get_value().get(value), where, "an object");
  auto target = ReadRequestBody(value, RootLoc(where), *texts_);
  if (auto* f = std::get_if<Failure>(&target)) return *f;
  return FinishBody(std::move(std::get<BodyDraft>(target)), chain);
}

Res<std::monostate> Loader::ResolveAll(Document& doc) {
  for (Pending& pending : pending_) {
    Operation& op = doc.paths[pending.path].operations[pending.op];
    std::vector<std::string> chain;
    if (pending.body) {
      auto finished = FinishBody(BodyDraft{std::move(*op.request_body), std::move(pending.refs.ref)}, chain);
      if (auto* f = std::get_if<Failure>(&finished)) return *f;
      op.request_body = std::move(std::get<RequestBody>(finished));
      continue;
    }
    Parameter& param = op.parameters[pending.refs.index];
    auto finished = FinishParameter(
        ParamDraft{std::move(param), std::move(pending.refs.ref), std::move(pending.refs.schema_ref)}, chain);
    if (auto* f = std::get_if<Failure>(&finished)) return *f;
    param = std::move(std::get<Parameter>(finished));
  }
  pending_.clear();
  return std::monostate{};
}

base::Result<Document> Loader::Load() {
  od::document json;
  if (auto code = parser_.iterate(data_, size_, capacity_).get(json)) {
    return base::Fail("invalid JSON: " + std::string(simdjson::error_message(code)));
  }
  // A document that does not start like a JSON value is no JSON; one that
  // starts like a value other than an object is no OpenAPI document.
  std::string_view input(data_, size_);
  std::size_t first = input.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos || std::string_view("{[\"-0123456789tfn").find(input[first]) == std::string_view::npos) {
    return base::Fail("invalid JSON: the input does not start with a JSON value");
  }
  od::object root;
  if (auto code = json.get_object().get(root)) {
    if (code == simdjson::INCORRECT_TYPE) return base::Fail("not an OpenAPI document: the top level is not a JSON object");
    return base::Fail("invalid JSON: " + std::string(simdjson::error_message(code)));
  }

  std::optional<std::string> version;
  std::optional<std::string> swagger;
  std::optional<Failure> model_failure;
  bool version_not_text = false;
  for (auto field_result : root) {
    od::field field;
    std::string_view key;
    auto code = std::move(field_result).get(field);
    if (code == simdjson::SUCCESS) code = field.unescaped_key().get(key);
    if (code) return base::Fail("invalid JSON: " + std::string(simdjson::error_message(code)));
    if (key == "openapi" || key == "swagger") {
      od::value value = field.value();
      std::string_view text;
      code = value.get_string().get(text);
      if (code == simdjson::INCORRECT_TYPE) {
        if (key == "openapi") version_not_text = true;
        if (key == "swagger") swagger = "";
        continue;
      }
      if (code) return base::Fail("invalid JSON: " + std::string(simdjson::error_message(code)));
      (key == "openapi" ? version : swagger) = std::string(text);
    } else if (key == "paths" && !model_failure) {
      od::value value = field.value();
      auto walked = WalkPaths(value);
      if (auto* f = std::get_if<Failure>(&walked)) {
        if (f->syntax) return base::Fail(f->message);
        // The iterator is left mid-way in `paths`; the version check below
        // still has to run, from a fresh start.
        model_failure = *f;
        break;
      }
    }
  }
  if (model_failure && !version && !swagger && !version_not_text) {
    // The walk stopped before reaching the version members: look them up.
    json.rewind();
    od::object again;
    if (json.get_object().get(again) == simdjson::SUCCESS) {
      for (const char* name : {"openapi", "swagger"}) {
        std::string_view text;
        auto code = again.find_field_unordered(name).get_string().get(text);
        if (code == simdjson::SUCCESS) (std::strcmp(name, "openapi") == 0 ? version : swagger) = std::string(text);
        if (code == simdjson::INCORRECT_TYPE && std::strcmp(name, "openapi") == 0) version_not_text = true;
      }
    }
  } else if (!model_failure && json.current_location().error() == simdjson::SUCCESS) {
    return base::Fail("invalid JSON: trailing content after the document");
  }

  if (version_not_text) return base::Fail("not an OpenAPI document: \"openapi\" is not a string");
  if (!version) {
    if (swagger) {
      return base::Fail("unsupported document: Swagger " + Quoted(*swagger) + " is not OpenAPI 3");
    }
    return base::Fail("not an OpenAPI document: no \"openapi\" member");
  }
  if (version->size() < 2 || version->compare(0, 2, "3.") != 0) {
    return base::Fail("unsupported OpenAPI version " + Quoted(*version) + ": only 3.x documents are read");
  }
  if (model_failure) return base::Fail("Cannot create v3 model: " + model_failure->message);

  Document doc = std::move(doc_);
  doc.version = std::move(*version);
  doc.text = copy_;
  doc.texts = texts_;
  auto resolved = ResolveAll(doc);
  if (auto* f = std::get_if<Failure>(&resolved)) {
    if (f->syntax) return base::Fail(f->message);
    return base::Fail("Cannot create v3 model: " + f->message);
  }
  return doc;
}

// Nesting deeper than this is refused when decoding: the parser does not
// limit the depth of values it only skips, and decoding recurses.
constexpr int kMaxDecodeDepth = 256;

// Decodes one value of a helper parse into a plain value, or, with `out`
// null, only checks that it decodes (no allocation for the tree).
simdjson::error_code DecodeValue(od::value& in, Value* out, int depth) {
  if (depth > kMaxDecodeDepth) return simdjson::DEPTH_ERROR;
  od::json_type type;
  if (auto code = in.type().get(type)) return code;
  switch (type) {
    case od::json_type::object: {
      od::object obj;
      if (auto code = in.get_object().get(obj)) return code;
      Value::Map map;
      for (auto field_result : obj) {
        od::field field;
        if (auto code = std::move(field_result).get(field)) return code;
        std::string_view key;
        if (auto code = field.unescaped_key().get(key)) return code;
        Value member;
        od::value member_in = field.value();
        if (auto code = DecodeValue(member_in, out != nullptr ? &member : nullptr, depth + 1)) return code;
        if (out != nullptr) map.emplace_back(std::string(key), std::move(member));
      }
      if (out != nullptr) out->data = std::move(map);
      return simdjson::SUCCESS;
    }
    case od::json_type::array: {
      od::array arr;
      if (auto code = in.get_array().get(arr)) return code;
      Value::List list;
      for (auto item_result : arr) {
        od::value item;
        if (auto code = std::move(item_result).get(item)) return code;
        Value element;
        if (auto code = DecodeValue(item, out != nullptr ? &element : nullptr, depth + 1)) return code;
        if (out != nullptr) list.push_back(std::move(element));
      }
      if (out != nullptr) out->data = std::move(list);
      return simdjson::SUCCESS;
    }
    case od::json_type::number: {
      double d = 0;
      if (auto code = in.get_double().get(d)) return code;
      if (out != nullptr) out->data = d;
      return simdjson::SUCCESS;
    }
    case od::json_type::string: {
      std::string_view text;
      if (auto code = in.get_string().get(text)) return code;
      if (out != nullptr) out->data = std::string(text);
      return simdjson::SUCCESS;
    }
    case od::json_type::boolean: {
      bool b = false;
      if (auto code = in.get_bool().get(b)) return code;
      if (out != nullptr) out->data = b;
      return simdjson::SUCCESS;
    }
    case od::json_type::null: {
      bool is_null = false;
      if (auto code = in.is_null().get(is_null)) return code;
      if (!is_null) return simdjson::N_ATOM_ERROR;
      if (out != nullptr) out->data = nullptr;
      return simdjson::SUCCESS;
    }
  }
  return simdjson::INCORRECT_TYPE;
}

// The text of `raw` when it is one plain string: quotes around printable
// UTF-8 without escapes, white space allowed around. Nearly every extension
// value is one ("x-cli-group": "invoices"), and such a value needs no
// parser. Anything else is left to the parser, which decodes it or says
// what is wrong with it.
bool PlainString(std::string_view raw, std::string_view& text) {
  constexpr std::string_view kSpace = " \t\r\n";
  std::size_t first = raw.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return false;
  raw = raw.substr(first, raw.find_last_not_of(kSpace) - first + 1);
  if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"') return false;
  std::string_view inner = raw.substr(1, raw.size() - 2);
  for (std::size_t i = 0; i < inner.size();) {
    auto byte = static_cast<unsigned char>(inner[i]);
    if (byte < 0x20 || byte == '"' || byte == '\\') return false;
    if (byte < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = base::Utf8SequenceLength(inner.substr(i));
    if (length == 0) return false;
    i += length;
  }
  text = inner;
  return true;
}

// Decodes (or, with `out` null, checks) the raw text of one extension.
base::Status DecodeRaw(od::parser& parser, const std::string& key, std::string_view raw, Value* out) {
  std::string_view plain;
  if (PlainString(raw, plain)) {
    if (out != nullptr) out->data = std::string(plain);
    return base::Ok();
  }
  // Wrapped in a list so that a scalar is decoded like any member, and so
  // that anything after the one value shows up as a second element.
  std::string wrapped;
  wrapped.reserve(raw.size() + 2 + simdjson::SIMDJSON_PADDING);
  wrapped += '[';
  wrapped += raw;
  wrapped += ']';
  std::size_t size = wrapped.size();
  wrapped.append(simdjson::SIMDJSON_PADDING, ' ');
  od::document doc;
  auto fail = [&](std::string_view why) {
    return base::Fail("cannot decode extension " + Quoted(key) + ": " + std::string(why));
  };
  if (auto code = parser.iterate(wrapped.data(), size, wrapped.size()).get(doc)) return fail(simdjson::error_message(code));
  od::array arr;
  if (auto code = doc.get_array().get(arr)) return fail(simdjson::error_message(code));
  bool seen = false;
  for (auto item_result : arr) {
    od::value item;
    if (auto code = std::move(item_result).get(item)) return fail(simdjson::error_message(code));
    if (seen) return fail("more than one value");
    if (auto code = DecodeValue(item, out, 1)) return fail(simdjson::error_message(code));
    seen = true;
  }
  if (!seen) return fail("no value");
  if (doc.current_location().error() == simdjson::SUCCESS) return fail("trailing content");
  return base::Ok();
}

}  // namespace

base::Result<Value> Extension::Decode() const { return Decoder().Decode(*this); }

base::Status Extension::Check() const { return Decoder().Check(*this); }

struct Decoder::Impl {
  od::parser parser;
};

Decoder::Decoder() : impl_(std::make_unique<Impl>()) {}
Decoder::~Decoder() = default;

base::Result<Value> Decoder::Decode(const Extension& ext) {
  Value value;
  TESSARO_TRY(DecodeRaw(impl_->parser, ext.key, ext.raw, &value));
  return value;
}

base::Status Decoder::Check(const Extension& ext) { return DecodeRaw(impl_->parser, ext.key, ext.raw, nullptr); }

static_assert(kInputPadding >= simdjson::SIMDJSON_PADDING);

base::Result<Document> LoadV3(std::string_view bytes, std::size_t readable_padding) {
  // The loader holds two parsers and maybe a padded copy of the input; it
  // lives for this call only.
  auto loader = std::make_unique<Loader>(bytes, readable_padding);
  return loader->Load();
}

}  // namespace openapi
