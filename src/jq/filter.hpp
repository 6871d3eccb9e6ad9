// jq filters: a program compiled once and run over a decoded value, its
// results handed back one at a time as values. libjq is opened on first
// use, so only commands given a filter load it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "json/value.hpp"

namespace jq {

struct JqApi;

// One result of a run, valid during the call that hands it over.
class Output {
 public:
  bool is_string() const;
  // The text of a string result.
  std::string_view string() const;
  // The JSON text of the result as jq writes it, members in their order:
  // indented by two spaces, or compact.
  std::string Text(bool indented) const;
  // The result as our value (through its JSON text).
  base::Result<json::Value> ToValue() const;

 private:
  friend class Filter;
  Output(const JqApi& api, const void* value) : api_(api), value_(value) {}
  const JqApi& api_;
  const void* value_;  // the jq value
};

class Filter {
 public:
  // Compiles `program`. Fails with jq's own messages, one per line
  // ("jq: error: syntax error, ...", "jq: 1 compile error"), or when libjq
  // cannot be loaded. Modules are looked for in no library directory:
  // `import "m" as m;` finds a module only where the program's own
  // `search` says, or in the current directory, as jq does; else it fails
  // with "jq: error: module not found: m". "$ORIGIN" in a search path
  // (jq's own directory, for jq) stands for the current directory.
  static base::Result<Filter> Compile(std::string_view program);

  ~Filter();
  Filter(Filter&& other) noexcept;
  Filter& operator=(Filter&& other) noexcept;
  Filter(const Filter&) = delete;
  Filter& operator=(const Filter&) = delete;

  // Called with each result in order; a failure stops the run and is
  // returned as it is.
  using ResultFn = std::function<base::Status(const Output&)>;

  // Called with the text jq writes on its standard error while a program
  // runs, exactly as jq writes it: a line `["DEBUG:",<value>]` for each
  // `debug`, and the value given to `halt_error` (a string as it is, any
  // other value as compact JSON and a line break; null writes nothing).
  using MessageFn = std::function<void(std::string_view)>;

  // Runs the program over `input`. Objects keep their members' order;
  // numbers reach jq as doubles, as jq reads them. The program sees no
  // input after this one (`input` fails, `inputs` gives nothing). Fails
  // with "jq: error: <message>" when the program raises an error, after
  // the results before it were handed on. `halt` and `halt_error` end the
  // run: with exit status 0 it succeeds, with any other it fails silently
  // (base::SilentExit) with that status, taken modulo 256 as a process
  // exit does, after `messages` received halt_error's text.
  base::Status Run(const json::Value& input, const ResultFn& each, const MessageFn& messages);

  // The same over JSON text, which jq reads itself; `text` is released
  // once read. Text that is not one JSON value fails with
  // "jq: the answer is not JSON: <jq's reason> (while parsing '<the first
  // bytes of the text>...')", the text's control characters shown visibly.
  base::Status RunText(std::string& text, const ResultFn& each, const MessageFn& messages);

 private:
  struct State;
  explicit Filter(std::unique_ptr<State> state);

  std::unique_ptr<State> state_;
};

}  // namespace jq
