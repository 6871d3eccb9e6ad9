// Value syntax of flags: parsing the five kinds from command-line text and
// writing defaults back as text for help.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace cli {

// "1", "t", "T", "TRUE", "true", "True" and their false counterparts.
base::Result<bool> ParseBool(std::string_view text);

// A signed 64-bit integer: optional sign, then decimal, or hexadecimal,
// octal or binary after "0x", "0o", "0b" (either case), or octal after a
// leading "0"; "_" may stand between digits (and after a base prefix).
// Fails with "parsing \"...\": invalid syntax" or "... value out of range".
base::Result<std::int64_t> ParseInt(std::string_view text);

// A double: decimal with optional exponent, hexadecimal floating point
// ("0x1.8p3", the binary exponent required), "inf", "infinity" (signed) or
// "nan" in any letter case, "_" between digits. Values too large for a
// double fail as out of range; values too small round to zero.
base::Result<double> ParseFloat(std::string_view text);

// Reads `text` as one record of comma-separated values: fields separated by
// commas, a field in double quotes may hold commas and line breaks, a double
// quote inside it is written twice. The empty text gives no fields.
base::Result<std::vector<std::string>> ParseCsvRecord(std::string_view text);

// A flag's number as text (base::FormatNumber): the shortest text that
// reads back as `value`, in exponent form ("1e+06", "1e-05") when the
// decimal exponent is below -4 or at least 6; "+Inf", "-Inf" and "NaN".
std::string FormatFloat(double value);

// Writes fields as one comma-separated record (no line feed), quoting the
// fields that need it.
std::string FormatCsvRecord(const std::vector<std::string>& fields);

}  // namespace cli
