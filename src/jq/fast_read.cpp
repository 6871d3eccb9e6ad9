// A whole JSON text read for jq at simdjson's speed: simdjson reads the
// text, and the jq value is built from its document with jq's own
// constructors, called in the order jq's parser calls them. jq's parser
// reads a byte at a time; most of its time goes there, not into the
// values it builds.
#include <simdjson.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jq/filter.hpp"
#include "jq/jq_api.hpp"

namespace jq {
namespace {

namespace dom = simdjson::dom;

// The nesting simdjson reads here; deeper texts go to jq's parser, which
// refuses more than 256 open arrays and objects with its own message.
constexpr std::size_t kMaxDepth = 128;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Whether the text may hold the integer minus zero: "-0" with no more of a
// number after it. simdjson reads it as the integer 0, jq as -0. Such
// bytes inside a string count too, which only sends the text to jq's own
// parser.
bool HasMinusZero(std::string_view text) {
  for (std::size_t at = text.find("-0"); at != std::string_view::npos; at = text.find("-0", at + 2)) {
    const char next = at + 2 < text.size() ? text[at + 2] : ' ';
    if (!IsDigit(next) && next != '.' && next != 'e' && next != 'E') return true;
  }
  return false;
}

template <typename T>
T ContentOf(dom::element element) {
  return element.get<T>().value_unsafe();
}

// Builds jq values from a simdjson document. Each object key of up to
// kMaxSharedKey bytes is made once and shared by the objects that use it
// (a reference, as jv_copy gives): an answer's records repeat their keys,
// and jq's strings are immutable values, so the objects are the same.
class Builder {
 public:
  explicit Builder(const JqApi& api) : api_(api), keys_(kKeySlots) {}
  ~Builder() {
    for (KeySlot& slot : keys_) {
      if (slot.held) api_.free(slot.value);
    }
  }
  Builder(const Builder&) = delete;
  Builder& operator=(const Builder&) = delete;

  jv Build(dom::element element) {
    switch (element.type()) {
      case dom::element_type::ARRAY: {
        jv array = api_.array();
        for (dom::element item : ContentOf<dom::array>(element)) array = api_.array_append(array, Build(item));
        return array;
      }
      case dom::element_type::OBJECT: {
        jv object = api_.object();
        for (dom::key_value_pair field : ContentOf<dom::object>(element)) {
          // As jq's parser: the key, then its value, then the member set.
          jv key = Key(field.key);
          jv value = Build(field.value);
          object = api_.object_set(object, key, value);
        }
        return object;
      }
      // jq holds every number as the double nearest to its text; the
      // conversion of a 64-bit integer rounds to nearest, ties to even,
      // as reading its digits does.
      case dom::element_type::INT64:
        return api_.number(static_cast<double>(ContentOf<std::int64_t>(element)));
      case dom::element_type::UINT64:
        return api_.number(static_cast<double>(ContentOf<std::uint64_t>(element)));
      case dom::element_type::DOUBLE:
        return api_.number(ContentOf<double>(element));
      case dom::element_type::STRING:
        return String(ContentOf<std::string_view>(element));
      case dom::element_type::BOOL:
        return ContentOf<bool>(element) ? api_.make_true() : api_.make_false();
      case dom::element_type::NULL_VALUE:
        return api_.null();
    }
    return api_.null();
  }

 private:
  static constexpr std::size_t kKeySlots = 1024;  // a power of two
  static constexpr std::size_t kMaxSharedKey = 64;

  struct KeySlot {
    std::string_view key;  // in the document's strings
    jv value;
    bool held = false;
  };

  jv String(std::string_view text) { return api_.string_sized(text.data(), static_cast<int>(text.size())); }

  jv Key(std::string_view key) {
    if (key.size() > kMaxSharedKey) return String(key);
    KeySlot& slot = keys_[std::hash<std::string_view>()(key) & (kKeySlots - 1)];
    if (!slot.held || slot.key != key) {
      if (slot.held) api_.free(slot.value);
      slot.key = key;
      slot.value = String(key);
      slot.held = true;
    }
    return api_.copy(slot.value);
  }

  const JqApi& api_;
  std::vector<KeySlot> keys_;
};

}  // namespace

std::optional<jv> FastValue(const JqApi& api, std::string_view text, const std::function<void()>& release) {
  static_assert(TextReader::kPadding >= simdjson::SIMDJSON_PADDING);
  const std::size_t size = text.size();
  // jq skips a byte order mark (and refuses a broken one): left to it.
  if (size == 0 || static_cast<unsigned char>(text[0]) == 0xEF) return std::nullopt;
  if (size >= simdjson::SIMDJSON_MAXSIZE_BYTES - simdjson::SIMDJSON_PADDING) return std::nullopt;
  if (HasMinusZero(text)) return std::nullopt;
  dom::parser parser;
  if (parser.allocate(size, kMaxDepth) != simdjson::SUCCESS) return std::nullopt;
  dom::element root;
  if (parser.parse(text.data(), size, false).get(root) != simdjson::SUCCESS) return std::nullopt;
  // The document holds its own copy of the strings: the text can go
  // before the values are built.
  release();
  Builder builder(api);
  return builder.Build(root);
}

}  // namespace jq
