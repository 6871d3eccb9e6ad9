// Helpers shared by the output tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "json/decode.hpp"

namespace output::testing {

// Decodes JSON text that the test itself wrote; a typo fails the test.
inline json::Value Parse(const std::string& text) {
  auto value = json::Decode(text);
  EXPECT_TRUE(value.has_value()) << "bad fixture: " << text;
  return value.has_value() ? *value : json::Value();
}

}  // namespace output::testing
