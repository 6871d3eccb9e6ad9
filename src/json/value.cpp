/*
 * Builds, copies and frees JSON values whose children and text sit in one of three places: owned
 * on the heap, borrowed from an arena or a text buffer, or held by a Document that the root value
 * owns. The flags of a value record which one applies, and the accessors, copying and release all
 * branch on them. A decoder makes borrowed nodes first and then hands the root to AdoptDocument,
 * which ties their lifetime to it. HoldText instead keeps a list as text, which the first call of
 * items() decodes. Copying turns any of these forms into plainly owned storage.
 */
#include "json/value.hpp"

#include <charconv>

#include "base/checks.hpp"
#include "json/arena.hpp"
#include "json/decode.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <unordered_map>

namespace json {

// The root of a decoded tree: the arena that holds every node below it.
struct Document {
  Document(std::unique_ptr<Arena> tree_arena, std::string tree_text, std::shared_ptr<const void> text_owner)
      : arena(std::move(tree_arena)), text(std::move(tree_text)), owner(std::move(text_owner)) {}

  std::unique_ptr<Arena> arena;
  std::string text;                   // the decoded text, when strings point into it
  std::shared_ptr<const void> owner;  // or what keeps that text alive
  void* children = nullptr;           // Value[] or Member[] inside the arena
  // A list held as text instead: its pieces, and its elements once someone
  // asks for all of them (children, `decoded` of them).
  std::unique_ptr<TextList> list;
  // Lets several threads ask for the elements at once: one decodes while the others wait, and all
  // then see the finished `children` and `decoded`. If the decoding throws, the flag stays unset
  // and the next caller tries again.
  std::once_flag decode_once;
  std::size_t decoded = 0;

  // The children, decoded now if the list is held as text. Decoding the
  // text again gives what it gave before, so it cannot fail; should it
  // all the same, the list reads as empty rather than as bad memory.
  const void* Children(std::size_t& count) {
    if (list) {
      std::call_once(decode_once, [this] {
        auto decoded_arena = std::make_unique<Arena>();
        children = DecodeTextList(*list, *decoded_arena, decoded);
        // Stored only after decoding has returned, because a non-null arena on a list held as text
        // is what elements_decoded() takes as the sign that the elements exist.
        arena = std::move(decoded_arena);
      });
      count = std::min(count, decoded);
    }
    return children;
  }
};

// The array form of new matches the delete[] in ReleaseOwned, so storage meant for AdoptArray has
// to come from here. The elements start out as null values, ready to be assigned.
Value* AllocateValues(std::size_t count) { return new Value[count]; }
Member* AllocateMembers(std::size_t count) { return new Member[count]; }

// The key moves to a heap Value of its own, and the low bit of its address marks it as owned. That
// bit is free because a Value is aligned to more than one byte; KeyValue() masks it off again.
Member::Member(Value key, Value value)
    : key_(reinterpret_cast<std::uintptr_t>(new Value(std::move(key))) | kOwned), value_(std::move(value)) {
  TESSARO_ASSERT(KeyValue()->kind() == Value::Kind::kString);
}

// A copy gets a key of its own even when the original shares one, so it may outlive the document
// that holds the shared key. Its key_identity() therefore differs from the original's although the
// text is equal.
Member::Member(const Member& other) : value_(other.value_) {
  if (other.key_) key_ = reinterpret_cast<std::uintptr_t>(new Value(*other.KeyValue())) | kOwned;
}

Member& Member::operator=(const Member& other) {
  if (this != &other) {
    Member copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Member& Member::operator=(Member&& other) noexcept {
  // Without this test a self-move would delete the key and then carry on with none.
  if (this != &other) {
    ReleaseKey();
    key_ = other.key_;
    other.key_ = 0;
    value_ = std::move(other.value_);
  }
  return *this;
}

// The address is stored without the kOwned bit, so neither the destructor nor ReleaseKey deletes
// the key.
Member Member::SharingKey(const Value* key, Value value) {
  TESSARO_ASSERT(key != nullptr && key->kind() == Value::Kind::kString);
  Member m;
  m.key_ = reinterpret_cast<std::uintptr_t>(key);
  m.value_ = std::move(value);
  return m;
}

void Member::ReleaseKey() noexcept {
  if (key_ & kOwned) delete KeyValue();
  key_ = 0;
}

Value::Value(const Value& other) : Value() { CopyFrom(other); }

// The copy is complete before the old contents are released, so assigning a value one of its own
// descendants works, and an allocation failure leaves the target as it was.
Value& Value::operator=(const Value& other) {
  if (this != &other) {
    Value copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Value& Value::operator=(Value&& other) noexcept {
  if (this != &other) {
    if (HoldsStorage()) Release();
    kind_ = other.kind_;
    flags_ = other.flags_;
    size_ = other.size_;
    data_ = other.data_;
    // With the kind null, HoldsStorage() is false for `other`, so the pointer still lying in its
    // data_ is not freed a second time.
    other.kind_ = Kind::kNull;
    other.flags_ = 0;
    other.size_ = 0;
  }
  return *this;
}

// Deleting a Document drops the arena, the text and the owner reference together; the nodes inside
// are not visited one by one. Borrowed storage is left alone, since it belongs to the arena or
// text around it.
void Value::Release() noexcept {
  if (flags_ & kOwnsDocument) {
    delete data_.document;
  } else if (!(flags_ & kBorrowed)) {
    ReleaseOwned();
  }
  kind_ = Kind::kNull;
  flags_ = 0;
  size_ = 0;
}

// Expects storage that is neither borrowed nor a document's. For arrays and objects, delete[] runs
// the destructors of the children, which release their own storage in turn, down the whole tree.
void Value::ReleaseOwned() noexcept {
  switch (kind_) {
    case Kind::kNumber:
      if (flags_ & kLiteral) delete[] data_.heap_text;
      break;
    case Kind::kString:
      if (size_ > kInline) delete[] data_.heap_text;
      break;
    case Kind::kArray:
      delete[] data_.array;
      break;
    case Kind::kObject:
      delete[] data_.object;
      break;
    default:
      break;
  }
}

// Runs on a freshly made null value, so there is nothing to release first. It reads through the
// accessors, so a list held as text is decoded in full by copying it, and the copy is an ordinary
// array.
void Value::CopyFrom(const Value& other) {
  switch (other.kind_) {
    case Kind::kString:
      *this = String(other.as_string());
      return;
    case Kind::kArray: {
      auto source = other.items();
      Value* items = source.empty() ? nullptr : AllocateValues(source.size());
      std::copy(source.begin(), source.end(), items);
      *this = AdoptArray(items, source.size());
      return;
    }
    case Kind::kObject: {
      auto source = other.members();
      Member* members = source.empty() ? nullptr : AllocateMembers(source.size());
      std::copy(source.begin(), source.end(), members);
      *this = AdoptObject(members, source.size());
      return;
    }
    case Kind::kNumber:
      if (other.flags_ & kLiteral) {
        *this = NumberLiteral(other.number_literal());
        return;
      }
      // A plain double has no storage behind it, so it is copied bit for bit like null and
      // booleans; flags_ stays 0.
      [[fallthrough]];
    default:
      kind_ = other.kind_;
      size_ = other.size_;
      data_ = other.data_;
  }
}

Value Value::Bool(bool b) {
  Value v;
  v.kind_ = Kind::kBool;
  v.data_.boolean = b;
  return v;
}

Value Value::Number(double d) {
  Value v;
  v.kind_ = Kind::kNumber;
  v.data_.number = d;
  return v;
}

Value Value::NumberLiteral(std::string_view text) {
  text = text.substr(0, std::numeric_limits<std::uint32_t>::max());
  Value v;
  v.kind_ = Kind::kNumber;
  v.flags_ = kLiteral;
  v.size_ = static_cast<std::uint32_t>(text.size());
  v.data_.heap_text = new char[text.size() + 1];
  std::memcpy(v.data_.heap_text, text.data(), text.size());
  return v;
}

Value Value::BorrowedNumberLiteral(std::string_view text) {
  Value v;
  v.kind_ = Kind::kNumber;
  v.flags_ = kLiteral | kBorrowed;
  v.size_ = static_cast<std::uint32_t>(std::min<std::size_t>(text.size(), std::numeric_limits<std::uint32_t>::max()));
  v.data_.heap_text = const_cast<char*>(text.data());
  return v;
}

// Digits a double can't hold are rounded to the nearest one: "9007199254740993" (2^53 + 1) gives
// 9007199254740992. "1e400" is reported as out of range and goes on to strtod, which gives
// infinity.
double Value::LiteralAsNumber() const {
  double d = 0;
  const auto [end, ec] = std::from_chars(data_.heap_text, data_.heap_text + size_, d);
  (void)end;
  if (ec != std::errc::result_out_of_range) return d;
  // Past the double range from_chars gives nothing; strtod gives the
  // infinity or the zero a correctly rounded reading ends at. The text is
  // JSON number text, which reads the same in the "C" locale the program
  // keeps.
  const std::string copy(data_.heap_text, size_);
  // strtod reads up to a terminating zero, which the stored text does not have; hence the
  // std::string copy.
  return std::strtod(copy.c_str(), nullptr);
}

Value Value::String(std::string_view text) {
  // Lengths are held in 32 bits; the decoder never sees documents that large.
  text = text.substr(0, std::numeric_limits<std::uint32_t>::max());
  Value v;
  v.kind_ = Kind::kString;
  v.size_ = static_cast<std::uint32_t>(text.size());
  // as_string() picks between inline and heap text by size alone, so whatever makes a string must
  // keep to this limit: 8 bytes go inline, 9 go to the heap.
  if (text.size() <= kInline) {
    if (!text.empty()) std::memcpy(v.data_.inline_text, text.data(), text.size());
  } else {
    v.data_.heap_text = new char[text.size()];
    std::memcpy(v.data_.heap_text, text.data(), text.size());
  }
  return v;
}

std::span<const Value> Value::items() const {
  if (kind_ != Kind::kArray || size_ == 0) return {};
  if (flags_ & kOwnsDocument) {
    // Goes in as the size the list was given and comes back lowered if decoding yielded fewer
    // elements, so the span never runs past them.
    std::size_t count = size_;
    const void* children = data_.document->Children(count);
    return {static_cast<const Value*>(children), count};
  }
  return {data_.array, size_};
}

const TextList* Value::text_list() const {
  // The flag is tested first because data_ is a union: `document` may be read only when
  // kOwnsDocument is set. For an ordinary decoded tree the Document's list is null, and so is the
  // result.
  return kind_ == Kind::kArray && (flags_ & kOwnsDocument) ? data_.document->list.get() : nullptr;
}

bool Value::elements_decoded() const { return text_list() != nullptr && data_.document->arena != nullptr; }

std::span<const Member> Value::members() const {
  if (kind_ != Kind::kObject || size_ == 0) return {};
  if (flags_ & kOwnsDocument) return {static_cast<const Member*>(data_.document->children), size_};
  return {data_.object, size_};
}

// A linear scan, costing time in proportion to the number of members. Since keys are distinct, the
// first match is the only one.
const Value* Value::Find(std::string_view key) const {
  for (const Member& m : members()) {
    if (m.key() == key) return &m.value();
  }
  return nullptr;
}

Value Value::Array(std::vector<Value> items) {
  Value* storage = items.empty() ? nullptr : AllocateValues(items.size());
  std::move(items.begin(), items.end(), storage);
  return AdoptArray(storage, items.size());
}

// Given a=1, b=2, a=3, the third pair finds "a" at position 0 and overwrites its value, so the
// result is a=3, b=2.
Value Value::Object(std::vector<std::pair<std::string, Value>> members) {
  std::vector<std::pair<std::string, Value>> unique;
  // The map's keys are views into the strings in `unique`. A short std::string keeps its bytes
  // inside itself, so a reallocation would move them and leave the views dangling.
  unique.reserve(members.size());
  std::unordered_map<std::string_view, std::size_t> position;
  for (auto& [key, value] : members) {
    auto found = position.find(key);
    if (found != position.end()) {
      unique[found->second].second = std::move(value);
      continue;
    }
    unique.emplace_back(std::move(key), std::move(value));
    // `unique` has reserved all the room it needs, so the stored key stays put.
    position.emplace(unique.back().first, unique.size() - 1);
  }
  Member* storage = unique.empty() ? nullptr : AllocateMembers(unique.size());
  for (std::size_t i = 0; i < unique.size(); ++i) {
    storage[i] = Member(unique[i].first, std::move(unique[i].second));
  }
  return AdoptObject(storage, unique.size());
}

Value Value::AdoptArray(Value* items, std::size_t count) {
  Value v;
  v.kind_ = Kind::kArray;
  v.size_ = static_cast<std::uint32_t>(count);
  v.data_.array = items;
  return v;
}

Value Value::AdoptObject(Member* members, std::size_t count) {
  Value v;
  v.kind_ = Kind::kObject;
  v.size_ = static_cast<std::uint32_t>(count);
  v.data_.object = members;
  return v;
}

Value Value::ArenaString(std::string_view text, Arena& arena) {
  // Short text must go inline even here, since as_string() would not look at a pointer for it.
  if (text.size() <= kInline) return String(text);
  text = arena.CopyString(text.substr(0, std::numeric_limits<std::uint32_t>::max()));
  Value v;
  v.kind_ = Kind::kString;
  v.flags_ = kBorrowed;
  v.size_ = static_cast<std::uint32_t>(text.size());
  v.data_.heap_text = const_cast<char*>(text.data());
  return v;
}

Value Value::BorrowedText(std::string_view text) {
  if (text.size() <= kInline) return String(text);
  Value v;
  v.kind_ = Kind::kString;
  v.flags_ = kBorrowed;
  v.size_ = static_cast<std::uint32_t>(std::min<std::size_t>(text.size(), std::numeric_limits<std::uint32_t>::max()));
  v.data_.heap_text = const_cast<char*>(text.data());
  return v;
}

Value Value::BorrowedArray(Value* items, std::size_t count) {
  Value v = AdoptArray(items, count);
  v.flags_ = kBorrowed;
  return v;
}

Value Value::BorrowedObject(Member* members, std::size_t count) {
  Value v = AdoptObject(members, count);
  v.flags_ = kBorrowed;
  return v;
}

Value Value::AdoptDocument(std::unique_ptr<Arena> arena, std::string text, Value root) {
  return Adopt(new Document(std::move(arena), std::move(text), nullptr), std::move(root));
}

Value Value::AdoptDocument(std::unique_ptr<Arena> arena, std::shared_ptr<const void> owner, Value root) {
  return Adopt(new Document(std::move(arena), std::string(), std::move(owner)), std::move(root));
}

Value Value::HoldText(std::unique_ptr<TextList> list, std::shared_ptr<const void> owner) {
  TESSARO_ASSERT(list != nullptr && list->count > 0 && list->count <= std::numeric_limits<std::uint32_t>::max());
  auto* document = new Document(nullptr, std::string(), std::move(owner));
  Value v;
  v.kind_ = Kind::kArray;
  v.flags_ = kOwnsDocument;
  // Read before `list` is moved into the document on the next line, after which it is null.
  v.size_ = static_cast<std::uint32_t>(list->count);
  document->list = std::move(list);
  v.data_.document = document;
  return v;
}

// A container root must be borrowed: `root` is destroyed on return, and if it owned its children
// it would free those the document has just taken over.
Value Value::Adopt(Document* document, Value root) {
  if (root.kind_ != Kind::kArray && root.kind_ != Kind::kObject) {
    // Copying gives the scalar its own text, and has to happen before the document, with the arena
    // and buffer, is deleted.
    Value owned(root);  // a scalar must not outlive the arena it may point into
    delete document;
    return owned;
  }
  document->children =
      root.kind_ == Kind::kArray ? static_cast<void*>(root.data_.array) : static_cast<void*>(root.data_.object);
  Value v;
  v.kind_ = root.kind_;
  v.flags_ = kOwnsDocument;
  v.size_ = root.size_;
  v.data_.document = document;
  return v;
}

}  // namespace json
