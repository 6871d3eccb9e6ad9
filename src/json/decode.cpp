#include "json/decode.hpp"

#include "base/text.hpp"
#include "json/arena.hpp"

#include <simdjson.h>

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

namespace json {

std::string RepairUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t run = i;
    while (run < text.size() && static_cast<unsigned char>(text[run]) < 0x80) ++run;
    out.append(text.substr(i, run - i));
    i = run;
    if (i >= text.size()) break;
    std::size_t n = base::Utf8SequenceLength(text.substr(i));
    if (n == 0) {
      out.append("\xEF\xBF\xBD");
      i += 1;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

namespace {

namespace od = simdjson::ondemand;

std::string Describe(simdjson::error_code code) {
  return std::string("invalid JSON: ") + simdjson::error_message(code);
}

// Builds Values from the on-demand parser. Children are collected on two
// shared scratch stacks and moved into exactly sized storage in the arena
// when their container closes; strings are copied into the arena as well.
// The text of a string token that holds no escapes, read straight from the
// input: most strings need no unescaping, and copying them from the input
// spares the parser's string buffer. Returns a null view when the token has
// a backslash (the parser must unescape it) or no closing quote before
// `end`. The input was checked as a whole before (UTF-8, control
// characters, quote pairing).
std::string_view PlainContent(const char* token, const char* end) {
  for (const char* p = token + 1; p < end; ++p) {  // after the opening quote
    if (*p == '"') return {token + 1, static_cast<std::size_t>(p - token - 1)};
    if (*p == '\\') return {};
  }
  return {};
}

class Builder {
 public:
  Builder(Arena& arena, const char* end) : arena_(arena), end_(end) {}

  // Recursion runs through Build, BuildArray and BuildObject only; scalars
  // are read in a separate frame so the recursive frames stay small (deep
  // documents must not exhaust the stack, also under sanitizers).
  simdjson::error_code Build(od::value element, Value& out, int depth) {
    od::json_type type;
    if (auto err = element.type().get(type)) return err;
    if (type == od::json_type::array) return BuildArray(element, out, depth);
    if (type == od::json_type::object) return BuildObject(element, out, depth);
    return BuildScalar(element, type, out);
  }

  [[gnu::noinline]] simdjson::error_code BuildScalar(od::value& element, od::json_type type,
                                                     Value& out) {
    switch (type) {
      case od::json_type::number: {
        double d = 0;
        if (auto err = element.get_double().get(d)) return err;
        out = Value::Number(d);
        return simdjson::SUCCESS;
      }
      case od::json_type::string: {
        std::string_view s = PlainContent(element.raw_json_token().data(), end_);
        if (s.data() == nullptr) {
          if (auto err = element.get_string().get(s)) return err;
        }
        out = Value::BorrowedString(s, arena_);
        return simdjson::SUCCESS;
      }
      case od::json_type::boolean: {
        bool b = false;
        if (auto err = element.get_bool().get(b)) return err;
        out = Value::Bool(b);
        return simdjson::SUCCESS;
      }
      case od::json_type::null: {
        bool is_null = false;
        if (auto err = element.is_null().get(is_null)) return err;
        if (!is_null) return simdjson::N_ATOM_ERROR;
        out = Value();
        return simdjson::SUCCESS;
      }
      default:
        return simdjson::TAPE_ERROR;
    }
  }

  [[gnu::noinline]] simdjson::error_code BuildArray(od::value& container, Value& out, int depth) {
    if (depth >= kMaxDepth) return simdjson::DEPTH_ERROR;
    od::array array;
    if (auto err = container.get_array().get(array)) return err;
    const std::size_t base = items_.size();
    for (auto child : array) {
      od::value element;
      if (auto err = child.get(element)) return err;
      Value item;
      if (auto err = Build(element, item, depth + 1)) return err;
      items_.push_back(std::move(item));
    }
    const std::size_t count = items_.size() - base;
    Value* storage = nullptr;
    if (count) {
      storage = static_cast<Value*>(arena_.Allocate(count * sizeof(Value), alignof(Value)));
      for (std::size_t i = 0; i < count; ++i) new (storage + i) Value(std::move(items_[base + i]));
    }
    items_.resize(base);
    out = Value::BorrowedArray(storage, count);
    return simdjson::SUCCESS;
  }

  [[gnu::noinline]] simdjson::error_code BuildObject(od::value& container, Value& out, int depth) {
    if (depth >= kMaxDepth) return simdjson::DEPTH_ERROR;
    od::object object;
    if (auto err = container.get_object().get(object)) return err;
    const std::size_t base = members_.size();
    for (auto child : object) {  // NOLINT
      od::field field;
      if (auto err = std::move(child).get(field)) return err;
      std::string_view key = PlainContent(field.key().raw() - 1, end_);
      if (key.data() == nullptr) {
        if (auto err = field.unescaped_key().get(key)) return err;
      }
      // The key lives in the parser's buffer until the next string is read,
      // so it is copied before the value is built.
      Member member(Value::BorrowedString(key, arena_), Value());
      if (auto err = Build(field.value(), member.value(), depth + 1)) return err;
      members_.push_back(std::move(member));
    }
    const std::size_t count = Deduplicate(base);
    Member* storage = nullptr;
    if (count) {
      storage = static_cast<Member*>(arena_.Allocate(count * sizeof(Member), alignof(Member)));
      for (std::size_t i = 0; i < count; ++i) new (storage + i) Member(std::move(members_[base + i]));
    }
    members_.resize(base);
    out = Value::BorrowedObject(storage, count);
    return simdjson::SUCCESS;
  }

 private:
  // Folds repeated keys among members_[base..]: the first occurrence keeps
  // its place and takes the last value. Returns the number of members left
  // (compacted at the front of the range).
  std::size_t Deduplicate(std::size_t base) {
    const std::size_t count = members_.size() - base;
    if (count < 2) return count;
    Member* first = members_.data() + base;
    std::size_t kept = 0;
    if (count <= 16) {
      for (std::size_t i = 0; i < count; ++i) {
        std::size_t j = 0;
        while (j < kept && first[j].key() != first[i].key()) ++j;
        if (j < kept) {
          first[j].value() = std::move(first[i].value());
        } else if (j != i) {
          first[kept++] = std::move(first[i]);
        } else {
          ++kept;
        }
      }
      return kept;
    }
    // Large objects: a hash index keeps this linear. Keys are copied out
    // because members move while compacting.
    std::unordered_map<std::string, std::size_t> index;
    index.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      auto [it, inserted] = index.emplace(std::string(first[i].key()), kept);
      if (!inserted) {
        first[it->second].value() = std::move(first[i].value());
      } else {
        if (kept != i) first[kept] = std::move(first[i]);
        ++kept;
      }
    }
    return kept;
  }

  Arena& arena_;
  const char* end_;  // end of the input text
  std::vector<Value> items_;
  std::vector<Member> members_;
};

// A document that is a single scalar is read through the document itself.
simdjson::error_code ReadRootScalar(od::document& doc, od::json_type type, Value& out) {
  switch (type) {
    case od::json_type::number: {
      double d = 0;
      if (auto err = doc.get_double().get(d)) return err;
      out = Value::Number(d);
      return simdjson::SUCCESS;
    }
    case od::json_type::string: {
      std::string_view s;
      if (auto err = doc.get_string().get(s)) return err;
      out = Value::String(s);
      return simdjson::SUCCESS;
    }
    case od::json_type::boolean: {
      bool b = false;
      if (auto err = doc.get_bool().get(b)) return err;
      out = Value::Bool(b);
      return simdjson::SUCCESS;
    }
    case od::json_type::null: {
      bool is_null = false;
      if (auto err = doc.is_null().get(is_null)) return err;
      if (!is_null) return simdjson::N_ATOM_ERROR;
      out = Value();
      return simdjson::SUCCESS;
    }
    default:
      return simdjson::TAPE_ERROR;
  }
}

simdjson::error_code DecodeDocument(od::document& doc, const char* end, Value& out) {
  od::json_type type;
  if (auto err = doc.type().get(type)) return err;
  if (type == od::json_type::array || type == od::json_type::object) {
    auto arena = std::make_unique<Arena>();
    Builder builder(*arena, end);
    od::value root;
    if (auto err = doc.get_value().get(root)) return err;
    Value tree;
    if (auto err = builder.Build(root, tree, 0)) return err;
    out = Value::AdoptDocument(std::move(arena), std::move(tree));
  } else if (auto err = ReadRootScalar(doc, type, out)) {
    return err;
  }
  // Anything left after the value is trailing content.
  const char* rest = nullptr;
  if (doc.current_location().get(rest) == simdjson::SUCCESS) return simdjson::TRAILING_CONTENT;
  return simdjson::SUCCESS;
}

}  // namespace

namespace {

base::Result<Value> Parse(const simdjson::padded_string_view& input) {
  od::parser parser;
  od::document doc;
  if (auto err = parser.iterate(input).get(doc)) return base::Fail(Describe(err));
  Value out;
  if (auto err = DecodeDocument(doc, input.data() + input.size(), out)) return base::Fail(Describe(err));
  return out;
}

bool TooLarge(std::size_t size) { return size >= simdjson::SIMDJSON_MAXSIZE_BYTES - simdjson::SIMDJSON_PADDING; }

}  // namespace

base::Result<Value> Decode(std::string_view text) {
  if (TooLarge(text.size())) return base::Fail(Describe(simdjson::CAPACITY));
  // simdjson refuses invalid UTF-8 outright, so broken bytes are replaced
  // first; valid input (the usual case) is copied once into padded storage.
  simdjson::padded_string padded =
      simdjson::validate_utf8(text.data(), text.size())
          ? simdjson::padded_string(text)
          : simdjson::padded_string(RepairUtf8(text));
  return Parse(padded);
}

base::Result<Value> DecodeInPlace(std::string& text) {
  if (TooLarge(text.size())) return base::Fail(Describe(simdjson::CAPACITY));
  if (!simdjson::validate_utf8(text.data(), text.size())) return Decode(text);
  // The parser reads up to SIMDJSON_PADDING bytes past the end; give the
  // string that much initialised room behind its last byte.
  const std::size_t size = text.size();
  text.resize(size + simdjson::SIMDJSON_PADDING, ' ');
  text.resize(size);
  return Parse(simdjson::padded_string_view(text.data(), size, size + simdjson::SIMDJSON_PADDING));
}

}  // namespace json
