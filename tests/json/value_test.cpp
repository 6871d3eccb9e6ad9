/*
 * Exercises the JSON value tree through its public interface: building it by hand, copying,
 * moving, decoding and reading it back. The ownership tests follow one pattern: take a copy, end
 * the life of the source, then read the copy, so a copy that still pointed into its source would
 * show up here. Compact text from the writer serves as a check on whole trees and on number digits
 * that a double cannot hold.
 */
#include "json/value.hpp"

#include <gtest/gtest.h>

#include "json/decode.hpp"
#include "json/write.hpp"

namespace json {
namespace {

TEST(ValueTest, ObjectKeepsFirstPositionAndLastValueOfRepeatedKey) {
  std::vector<std::pair<std::string, Value>> members;
  // The repeated "b" leaves two members: "b" stays at index 0 but takes the later value 3, and "a"
  // stays at index 1.
  members.emplace_back("b", Value::Number(1));
  members.emplace_back("a", Value::Number(2));
  members.emplace_back("b", Value::Number(3));
  Value object = Value::Object(std::move(members));
  ASSERT_EQ(object.size(), 2u);
  EXPECT_EQ(object.members()[0].key(), "b");
  EXPECT_EQ(object.members()[0].value().as_number(), 3);
  EXPECT_EQ(object.members()[1].key(), "a");
  ASSERT_NE(object.Find("a"), nullptr);
  EXPECT_EQ(object.Find("missing"), nullptr);
}

TEST(ValueTest, CopiesAreDeepAndIndependent) {
  // Short strings are stored inline, long ones on the heap: both must copy.
  std::vector<std::pair<std::string, Value>> members;
  members.emplace_back("short", Value::String("abc"));
  members.emplace_back("long", Value::String("a string well beyond the inline size"));
  Value original = Value::Array({Value::Object(std::move(members)), Value::Bool(true)});
  Value copy = original;
  original = Value::Number(1);  // destroys the original tree
  ASSERT_TRUE(copy.is_array());
  const Value& object = copy.items()[0];
  EXPECT_EQ(object.Find("short")->as_string(), "abc");
  EXPECT_EQ(object.Find("long")->as_string(), "a string well beyond the inline size");
  EXPECT_TRUE(copy.items()[1].as_bool());

  Value moved = std::move(copy);
  EXPECT_TRUE(copy.is_null());  // NOLINT: moved-from state is defined as null
  EXPECT_EQ(moved.size(), 2u);
}

TEST(ValueTest, PartsOfADecodedDocumentOutliveIt) {
  // Decoded trees keep their nodes in one block of memory owned by the
  // root; copies taken from inside must not depend on it.
  const std::string text =
      R"({"data":[{"id":"cus_with_a_long_identifier","tags":["short","a much longer tag text"],"zz_key_longer_than_inline":true}],"n":1})";
  Value child;
  Value whole;
  {
    auto root = Decode(text);
    ASSERT_TRUE(root.has_value());
    // Both copies are taken while the root still owns its nodes. The root is then moved into a
    // local, so the closing brace destroys the decoded tree before anything below reads the
    // copies.
    child = root->Find("data")->items()[0];
    whole = *root;
    Value moved = std::move(*root);
    EXPECT_EQ(moved.Find("n")->as_number(), 1);
  }
  EXPECT_EQ(child.Find("id")->as_string(), "cus_with_a_long_identifier");
  EXPECT_EQ(child.Find("tags")->items()[1].as_string(), "a much longer tag text");
  EXPECT_EQ(child.members()[2].key(), "zz_key_longer_than_inline");
  // The writer sorts keys and adds no spaces, so this equality holds only because the input is
  // already compact with its keys in byte order at each level.
  EXPECT_EQ(CompactString(whole), text.substr(0, text.size()));
  Value scalar = *Decode("\"a decoded string longer than inline\"");
  EXPECT_EQ(scalar.as_string(), "a decoded string longer than inline");
}

TEST(ValueTest, LargeIntegersKeepTheirDigits) {
  // Owned, copied out of a decoded document, and the document's own.
  const std::string text = R"({"big":9223372036854775807,"n":1})";
  Value copy;
  {
    auto root = Decode(text);
    ASSERT_TRUE(root.has_value());
    copy = *root->Find("big");
    EXPECT_EQ(CompactString(*root), R"({"big":9223372036854775807,"n":1})");
    // A small number such as 1 carries no literal text; an empty result means the double alone
    // represents it.
    EXPECT_EQ(root->Find("n")->number_literal(), "");
  }
  const Value owned = Value::NumberLiteral("-18446744073709551617");
  Value owned_copy = owned;
  for (const Value* v : std::initializer_list<const Value*>{&copy, &owned, &owned_copy}) {
    EXPECT_TRUE(v->is_number());
    EXPECT_EQ(CompactString(*v), v == &copy ? "9223372036854775807" : "-18446744073709551617");
  }
  // As doubles these values round, here to 2^63 and below to -2^64, so only the literal text keeps
  // the last digits.
  EXPECT_EQ(copy.as_number(), 9223372036854775807.0);
  EXPECT_EQ(owned.as_number(), -18446744073709551617.0);
  EXPECT_EQ(Decode("12345678901234567890123")->number_literal(), "12345678901234567890123");
}

TEST(ValueTest, AccessorsOfOtherKindsAreNeutral) {
  Value number = Value::Number(4);
  EXPECT_EQ(number.as_string(), "");
  EXPECT_TRUE(number.items().empty());
  EXPECT_TRUE(number.members().empty());
  EXPECT_EQ(number.size(), 0u);
  EXPECT_FALSE(Value::String("x").as_bool());
  // A real empty string reads the same as a wrong kind, so as_string() alone cannot tell them
  // apart.
  EXPECT_EQ(Value::String("").as_string(), "");
}

}  // namespace
}  // namespace json
