// A request command's options, read from the command line once, at the
// edge (see cmd/request_options.hpp), and handed to the handlers as values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "http/headers.hpp"
#include "output/format.hpp"

namespace handlers {

struct RequestOptions {
  output::GlobalOptions output;       // --agent, --json, --table, --output
  std::string api_key;                // --api-key; empty: the configured credential
  std::string jq;                     // --jq; empty: no filter
  bool dry_run = false;               // --dry-run
  bool paginate = false;              // --paginate
  bool max_items_given = false;       // --max-items appeared on the command line
  std::int64_t max_items = 0;         // its value; 0: no limit
  bool include = false;               // --include (the raw command)
  std::vector<http::Header> headers;  // --header (the raw command), as given
  std::optional<std::string> data;    // --data (the raw command): the body's source

  bool agent() const { return output.agent; }
};

// A number flag's value as given: a whole number, a number with a
// fraction, or none (no such flag, or a flag of another kind).
struct FlagNumber {
  enum class Kind { kNone, kInt, kFloat };
  Kind kind = Kind::kNone;
  std::int64_t whole = 0;
  double real = 0;
};

// One query parameter of an operation as its flag gives it.
struct ParamValue {
  std::string name;               // as the description names it
  std::string flag;               // the flag that gives it
  std::string text;               // the value as text; empty: left out
  FlagNumber number;              // an integer or number flag's value
  std::vector<std::string> sent;  // the values sent, each percent-encoded
};

// What an operation command's flags fill into its request.
struct OperationInput {
  std::vector<ParamValue> query;      // in the operation's order
  std::vector<http::Header> headers;  // header parameters that have a value
  std::string body_flag;              // the body flag's name; empty: no body
  std::string body_source;            // its value: text, @PATH or @-
};

}  // namespace handlers
