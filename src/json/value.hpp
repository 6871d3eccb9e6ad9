// The decoded JSON value: null, boolean, number (a double, or the text of
// a number no double holds), string, array or object. Objects keep their members in the order they were received; a key
// appears at most once. Values own their children and copy deeply.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace json {

class Arena;
class Member;
struct Document;
struct TextList;

class Value {
 public:
  enum class Kind : std::uint8_t { kNull, kBool, kNumber, kString, kArray, kObject };

  // The null value.
  Value() noexcept { data_.number = 0; }
  ~Value() {
    if (HoldsStorage()) Release();
  }
  Value(const Value& other);
  Value(Value&& other) noexcept : kind_(other.kind_), flags_(other.flags_), size_(other.size_), data_(other.data_) {
    other.kind_ = Kind::kNull;
    other.flags_ = 0;
    other.size_ = 0;
  }
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept;

  static Value Bool(bool b);
  static Value Number(double d);
  // A number kept as the JSON number text it arrived in, for the numbers a
  // double would change: integers of 2^53 and more in magnitude (their
  // digits) and numbers beyond the double range ("1e400", "1e-400").
  // `text` must be a JSON number. as_number gives the nearest double (an
  // infinity or zero past the range), number_literal the text.
  static Value NumberLiteral(std::string_view text);
  // The bytes are taken as they are; the JSON writers replace invalid UTF-8.
  static Value String(std::string_view text);
  static Value Array(std::vector<Value> items);
  // Members in the given order; a repeated key keeps its first position and
  // its last value.
  static Value Object(std::vector<std::pair<std::string, Value>> members);

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::kNull; }
  bool is_bool() const { return kind_ == Kind::kBool; }
  bool is_number() const { return kind_ == Kind::kNumber; }
  bool is_string() const { return kind_ == Kind::kString; }
  bool is_array() const { return kind_ == Kind::kArray; }
  bool is_object() const { return kind_ == Kind::kObject; }

  // Accessors; each returns a neutral value (false, 0, "", empty) when the
  // value is of another kind.
  bool as_bool() const { return kind_ == Kind::kBool && data_.boolean; }
  double as_number() const {
    if (kind_ != Kind::kNumber) return 0.0;
    return (flags_ & kLiteral) ? LiteralAsNumber() : data_.number;
  }
  // The text of a number made by NumberLiteral (or BorrowedNumberLiteral),
  // else "". The writers print it as it is.
  std::string_view number_literal() const {
    return kind_ == Kind::kNumber && (flags_ & kLiteral) ? std::string_view(data_.heap_text, size_)
                                                         : std::string_view();
  }
  std::string_view as_string() const {
    if (kind_ != Kind::kString) return {};
    return size_ <= kInline ? std::string_view(data_.inline_text, size_) : std::string_view(data_.heap_text, size_);
  }
  std::span<const Value> items() const;
  std::span<const Member> members() const;

  // The member named `key` of an object, or nullptr when missing or when this
  // is not an object.
  const Value* Find(std::string_view key) const;

  // True for the root of a tree the decoder built (AdoptDocument), whose
  // numbers are all finite doubles or literals. Copies are ordinary values.
  bool is_decoded_document() const { return (flags_ & kOwnsDocument) != 0; }

  // For a list the decoder holds as its text (HoldText): where its pieces
  // are, to read its elements a piece at a time (json::RunReader) rather
  // than all at once; nullptr for any other value. Such a list is an
  // ordinary array to every other accessor: items() decodes all of its
  // elements on first use and keeps them.
  const TextList* text_list() const;
  // Whether items() has decoded every element of a list held as text,
  // which the printers never make it do; false for any other value.
  bool elements_decoded() const;

  // Number of elements or members; 0 for scalars.
  std::size_t size() const { return kind_ == Kind::kArray || kind_ == Kind::kObject ? size_ : 0; }

  // Building blocks for the decoder. Adopt* take ownership of children
  // allocated with AllocateValues/AllocateMembers. Borrowed* make values
  // that point into an arena and own nothing; they are only valid inside a
  // tree that AdoptDocument ties to its arena. Object members must have
  // distinct keys.
  static Value AdoptArray(Value* items, std::size_t count);
  static Value AdoptObject(Member* members, std::size_t count);
  // A string holding a copy of `text` made in `arena` (short strings are
  // kept inline instead); owns nothing, like the Borrowed* values.
  static Value ArenaString(std::string_view text, Arena& arena);
  // A string that points at `text` without copying it; `text` must live as
  // long as the tree (the arena or the text AdoptDocument keeps).
  static Value BorrowedText(std::string_view text);
  // A NumberLiteral whose text stays where it is, like BorrowedText.
  static Value BorrowedNumberLiteral(std::string_view text);
  static Value BorrowedArray(Value* items, std::size_t count);
  static Value BorrowedObject(Member* members, std::size_t count);
  // Makes `root` (a borrowed array or object) the owner of `arena` and of
  // `text`, the buffer its borrowed strings may point into. For the decoder
  // only: the tree's numbers must all be finite doubles or literals. Moving a std::string whose
  // bytes are on the heap keeps them where they are.
  static Value AdoptDocument(std::unique_ptr<Arena> arena, std::string text, Value root);
  // Same, with the text kept alive by `owner` instead.
  static Value AdoptDocument(std::unique_ptr<Arena> arena, std::shared_ptr<const void> owner, Value root);
  // The array of `list`'s elements, held as the text `owner` keeps alive.
  // For the decoder only: the list must be text it has read and found
  // valid, of at least one element.
  static Value HoldText(std::unique_ptr<TextList> list, std::shared_ptr<const void> owner);

 private:
  // Strings of up to kInline bytes live inside the value itself.
  static constexpr std::size_t kInline = 8;
  static constexpr std::uint8_t kBorrowed = 1;      // storage belongs to an arena
  static constexpr std::uint8_t kOwnsDocument = 2;  // data_.document holds the arena
  static constexpr std::uint8_t kLiteral = 4;       // a number held as its text in data_.heap_text

  // Whether Release has anything to free: values inside a decoded
  // document (borrowed) and short strings own nothing.
  bool HoldsStorage() const {
    if (kind_ == Kind::kNumber) return flags_ == kLiteral;
    return kind_ >= Kind::kString && flags_ != kBorrowed && !(kind_ == Kind::kString && size_ <= kInline);
  }
  double LiteralAsNumber() const;
  static Value Adopt(Document* document, Value root);
  void Release() noexcept;
  void ReleaseOwned() noexcept;
  void CopyFrom(const Value& other);

  Kind kind_ = Kind::kNull;
  std::uint8_t flags_ = 0;
  std::uint32_t size_ = 0;  // string length or element/member count
  union {
    bool boolean;
    double number;
    char* heap_text;
    char inline_text[kInline];
    Value* array;
    Member* object;
    Document* document;
  } data_;
};

// One member of an object: its key (a string value) and its value. A
// member either owns its key or shares one that a decoded document holds
// for every object with that key, which keeps members small.
class Member {
 public:
  Member() = default;
  Member(std::string_view key, Value value) : Member(Value::String(key), std::move(value)) {}
  // `key` must be a string value.
  Member(Value key, Value value);
  ~Member() {
    if (key_ & kOwned) ReleaseKey();
  }
  Member(const Member& other);
  Member& operator=(const Member& other);
  Member(Member&& other) noexcept : key_(other.key_), value_(std::move(other.value_)) { other.key_ = 0; }
  Member& operator=(Member&& other) noexcept;

  // A member with a key owned elsewhere (in a decoded document's arena);
  // `key` must be a string value that outlives the member.
  static Member SharingKey(const Value* key, Value value);

  std::string_view key() const { return key_ ? KeyValue()->as_string() : std::string_view(); }
  // Members whose keys are the same shared value have equal keys.
  const void* key_identity() const { return KeyValue(); }
  const Value& value() const { return value_; }
  // Mutable access for code that builds trees; values reached through a
  // Value are const.
  Value& value() { return value_; }

 private:
  static constexpr std::uintptr_t kOwned = 1;  // low bit of key_
  const Value* KeyValue() const { return reinterpret_cast<const Value*>(key_ & ~kOwned); }
  void ReleaseKey() noexcept;

  std::uintptr_t key_ = 0;  // const Value*, with kOwned set when owned
  Value value_;
};

// Allocation helpers for the decoder; memory from these is owned by the
// value it is adopted into.
Value* AllocateValues(std::size_t count);
Member* AllocateMembers(std::size_t count);

}  // namespace json
