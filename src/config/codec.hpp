// The text form of the configuration record: decoding TOML into a record and
// writing the record in the file's fixed layout.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "config/config.hpp"

namespace config {

// Where and why the text is not TOML. `line` counts from 1; 0 when the
// failure has no place in the text (out of memory).
struct SyntaxError {
  std::size_t line = 0;
  std::string reason;
};

// A member whose value has another type than the record expects, such as
// "auth.mode" on line 2 being no "a string".
struct WrongType {
  std::string key;
  std::size_t line = 0;
  std::string want;  // "a string" or "a table"
};

// What decoding did not take.
struct DecodeReport {
  std::optional<SyntaxError> syntax_error;
  std::vector<WrongType> wrong_types;
  bool whole() const { return !syntax_error && wrong_types.empty(); }
};

// Decodes TOML text into `into`, which holds the values to keep for absent
// keys. A syntax error anywhere leaves `into` untouched; a value of the wrong
// type is skipped, so that member keeps its value and every other member is
// still read. Keys match a member exactly, else ignoring letter case;
// unknown keys are skipped.
DecodeReport DecodeText(std::string_view text, Config& into);

// DecodeText, telling only whether the text was taken whole.
bool Decode(std::string_view text, Config& into);

// The record in the file's layout: [auth], its two keys, the nested
// [auth.oauth] with five keys, an empty line, [settings] with three keys;
// two spaces of indentation per level, every value a basic string. Fails
// when a value is not valid UTF-8, which TOML cannot hold.
base::Result<std::string> Encode(const Config& config);

}  // namespace config
