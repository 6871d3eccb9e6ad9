// Helpers shared by the output tests.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <utility>

#include "json/decode.hpp"

namespace output::testing {

// Decodes JSON text that the test itself wrote; a typo fails the test.
inline json::Value Parse(const std::string& text) {
  auto value = json::Decode(text);
  EXPECT_TRUE(value.has_value()) << "bad fixture: " << text;
  return value.has_value() ? *value : json::Value();
}

// The list `text` decoded as an answer is while it arrives, held as its
// text in pieces of about `piece` bytes (json::ListForm::kText), its
// elements told to `observer` when set.
inline json::Value HeldAsText(const std::string& text, std::size_t piece, json::ListObserver* observer = nullptr) {
  auto owner = std::make_shared<std::string>(text);
  json::StreamDecoder decoder(piece, json::ListForm::kText, observer);
  while (decoder.Advance(*owner)) {}
  auto value = decoder.Finish(*owner, owner);
  EXPECT_TRUE(value.has_value() && value->text_list() != nullptr) << "bad fixture: " << text.substr(0, 200);
  return value.has_value() ? std::move(*value) : json::Value();
}

}  // namespace output::testing
