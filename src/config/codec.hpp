// The text form of the configuration record: decoding TOML into a record and
// writing the record in the file's fixed layout.
#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"
#include "config/config.hpp"

namespace config {

// Decodes TOML text into `into`, which holds the values to keep for absent
// keys. A syntax error anywhere leaves `into` untouched; a value of the wrong
// type stops decoding there, keeping what was filled before it. Keys match a
// member exactly, else ignoring letter case; unknown keys are skipped.
// Returns false when the text was not taken whole (syntax or type error).
bool Decode(std::string_view text, Config& into);

// The record in the file's layout: [auth], its two keys, the nested
// [auth.oauth] with five keys, an empty line, [settings] with three keys;
// two spaces of indentation per level, every value a basic string. Fails
// when a value is not valid UTF-8, which TOML cannot hold.
base::Result<std::string> Encode(const Config& config);

}  // namespace config
