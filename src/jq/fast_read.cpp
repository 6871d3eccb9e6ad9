// A whole JSON text read for jq at simdjson's speed: simdjson reads the
// text, and the jq value is built from its document with jq's own
// constructors, called in the order jq's parser calls them. jq's parser
// reads a byte at a time; most of its time goes there, not into the
// values it builds.
#include <simdjson.h>
#include <sys/mman.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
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

// Asks for huge pages in the whole ones inside [data, data + size): the
// document of a large text is written once, and filling it a 4 KiB page
// fault at a time costs more than the reading. Only a hint.
void AdviseHugePages(const void* data, std::size_t size) {
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + kHugePage - 1) / kHugePage * kHugePage;
  const std::uintptr_t last = (begin + size) / kHugePage * kHugePage;
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

// A list of at least this many items is built on two threads.
constexpr std::size_t kSplitItems = 4096;

// The list of `element` from its `split`th item on, built on a thread of
// its own while the caller builds the items before it; each builder has
// keys of its own, so no value is shared between the threads.
class TailBuilder {
 public:
  TailBuilder(const JqApi& api, const std::vector<dom::element>& items, std::size_t split)
      : api_(api), items_(items), split_(split) {
    values_.reserve(items.size() - split);
  }
  ~TailBuilder() { Join(); }
  TailBuilder(const TailBuilder&) = delete;
  TailBuilder& operator=(const TailBuilder&) = delete;

  // Whether a thread could be started; if not, Values builds them.
  bool Start() {
    try {
      thread_ = std::thread([this] { Run(); });
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  }

  // The items' values in order, handed over to the caller.
  std::vector<jv>& Values() {
    if (thread_.joinable()) {
      Join();
    } else if (values_.empty()) {
      Run();
    }
    return values_;
  }

 private:
  void Run() {
    Builder builder(api_);
    for (std::size_t i = split_; i < items_.size(); ++i) values_.push_back(builder.Build(items_[i]));
  }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

  const JqApi& api_;
  const std::vector<dom::element>& items_;
  std::size_t split_;
  std::vector<jv> values_;
  std::thread thread_;
};

// The value of the document's root. A long list at the top, or in a
// member of an object at the top, is built in two halves at once; its
// items are appended in order all the same.
jv BuildValue(const JqApi& api, dom::element root) {
  Builder builder(api);
  auto build_list = [&](dom::element list) {
    std::vector<dom::element> items;
    for (dom::element item : ContentOf<dom::array>(list)) items.push_back(item);
    TailBuilder tail(api, items, items.size() / 2);
    tail.Start();
    jv array = api.array();
    for (std::size_t i = 0; i < items.size() / 2; ++i) array = api.array_append(array, builder.Build(items[i]));
    for (jv value : tail.Values()) array = api.array_append(array, value);
    return array;
  };
  auto long_list = [](dom::element element) {
    return element.type() == dom::element_type::ARRAY && ContentOf<dom::array>(element).size() >= kSplitItems;
  };
  if (long_list(root)) return build_list(root);
  if (root.type() != dom::element_type::OBJECT) return builder.Build(root);
  jv object = api.object();
  for (dom::key_value_pair field : ContentOf<dom::object>(root)) {
    jv key = api.string_sized(field.key.data(), static_cast<int>(field.key.size()));
    jv value = long_list(field.value) ? build_list(field.value) : builder.Build(field.value);
    object = api.object_set(object, key, value);
  }
  return object;
}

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
  // At least as much of each buffer as simdjson sizes it for `size` bytes
  // (the structural positions, the tape, the strings).
  AdviseHugePages(parser.implementation->structural_indexes.get(), size * sizeof(std::uint32_t));
  AdviseHugePages(parser.doc.tape.get(), size * sizeof(std::uint64_t));
  AdviseHugePages(parser.doc.string_buf.get(), size / 3 * 5);
  dom::element root;
  if (parser.parse(text.data(), size, false).get(root) != simdjson::SUCCESS) return std::nullopt;
  // The document holds its own copy of the strings: the text can go
  // before the values are built, and so can the structural positions,
  // which only the parse uses (the parser is not used again).
  release();
  parser.implementation->structural_indexes.reset();
  return BuildValue(api, root);
}

}  // namespace jq
