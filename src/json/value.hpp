// The decoded JSON value: null, boolean, number (a double), string, array or
// object. Objects keep their members in the order they were received; a key
// appears at most once. Values own their children and copy deeply.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace json {

class Member;

class Value {
 public:
  enum class Kind : std::uint8_t { kNull, kBool, kNumber, kString, kArray, kObject };

  // The null value.
  Value() noexcept { data_.number = 0; }
  ~Value() { Release(); }
  Value(const Value& other);
  Value(Value&& other) noexcept;
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept;

  static Value Null() { return Value(); }
  static Value Bool(bool b);
  static Value Number(double d);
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
  double as_number() const { return kind_ == Kind::kNumber ? data_.number : 0.0; }
  std::string_view as_string() const;
  std::span<const Value> items() const;
  std::span<const Member> members() const;

  // The member named `key` of an object, or nullptr when missing or when this
  // is not an object.
  const Value* Find(std::string_view key) const;

  // Number of elements or members; 0 for scalars.
  std::size_t size() const {
    return kind_ == Kind::kArray || kind_ == Kind::kObject ? size_ : 0;
  }

  // Building blocks for the decoder: adopt already-built children without
  // copying them. Object members must have distinct keys.
  static Value AdoptArray(Value* items, std::size_t count);
  static Value AdoptObject(Member* members, std::size_t count);

 private:
  // Strings of up to kInline bytes live inside the value itself.
  static constexpr std::size_t kInline = 8;

  void Release() noexcept;
  void CopyFrom(const Value& other);

  Kind kind_ = Kind::kNull;
  std::uint32_t size_ = 0;  // string length or element/member count
  union {
    bool boolean;
    double number;
    char* heap_text;
    char inline_text[kInline];
    Value* array;
    Member* object;
  } data_;
};

// One member of an object: its key (a string value) and its value.
class Member {
 public:
  Member() = default;
  Member(std::string_view key, Value value) : key_(Value::String(key)), value_(std::move(value)) {}

  std::string_view key() const { return key_.as_string(); }
  const Value& value() const { return value_; }
  Value& value() { return value_; }

 private:
  Value key_;
  Value value_;
};

// Allocation helpers for the decoder; memory from these is owned by the
// value it is adopted into.
Value* AllocateValues(std::size_t count);
Member* AllocateMembers(std::size_t count);

}  // namespace json
