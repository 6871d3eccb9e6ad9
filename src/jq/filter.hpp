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

// A JSON value read by jq (see TextReader), for Filter::Run. Frees the
// value when destroyed.
class Input {
 public:
  ~Input();
  Input(Input&& other) noexcept;
  Input& operator=(Input&& other) noexcept;
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  // Lets go of `input` without freeing its value, for a process about to
  // end, which returns all its memory at once: freeing the values of a
  // large answer one by one takes about as long as a filter's run over
  // them. Builds with AddressSanitizer do free it, so that their leak
  // check still sees everything else.
  static void Discard(Input input);

  // Whether the value was built from simdjson's reading of the text (see
  // TextReader::ReadWhole), not by jq's parser.
  bool read_fast() const { return read_fast_; }

 private:
  friend class Filter;
  friend class TextReader;
  struct Value;
  explicit Input(std::unique_ptr<Value> value, bool read_fast = false);

  std::unique_ptr<Value> value_;
  bool read_fast_ = false;
};

// Reads a JSON text for a filter a piece at a time, as it arrives, so that
// the reading is done when the text's last byte is in. What Finish gives
// is exactly what RunText gives for the whole text at once: the same
// value, or the same failure with the same words. The reader may be used
// on another thread than the filter's, by one thread at a time.
class TextReader {
 public:
  ~TextReader();
  TextReader(TextReader&& other) noexcept;
  TextReader& operator=(TextReader&& other) noexcept;
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  // Reads the next bytes of the text, which need not outlive the call.
  // Once the text is known not to be one JSON value, the rest is only
  // counted.
  void Feed(std::string_view bytes);

  // The text has ended: the one JSON value it holds. Fails as RunText does:
  // "jq: the answer is too large for jq" beyond what jq can hold, "jq: the
  // answer is not JSON: ..." with the same reason and excerpt. Call once.
  base::Result<Input> Finish();

  // Readable bytes that ReadWhole needs past a whole text's end.
  static constexpr std::size_t kPadding = 64;

  // The whole text at once, in place of Feed and Finish, giving what they
  // give in a fraction of the time: simdjson reads the text and jq builds
  // the value, or jq's parser reads it where the two could differ. `text`
  // must be followed by kPadding readable bytes; `release` is called once
  // the text is no longer needed, before the value is built where it can
  // be. Only on a reader not fed yet; call once.
  base::Result<Input> ReadWhole(std::string_view text, const std::function<void()>& release);

 private:
  friend class Filter;
  struct State;
  explicit TextReader(std::unique_ptr<State> state);

  std::unique_ptr<State> state_;
};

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

  // A reader of JSON text for this filter (see TextReader).
  TextReader Reader() const;

  // Runs the program over a value a TextReader read, as Run does; the
  // value stays in `input`, which may be run over again.
  base::Status Run(const Input& input, const ResultFn& each, const MessageFn& messages);

 private:
  struct State;
  explicit Filter(std::unique_ptr<State> state);

  std::unique_ptr<State> state_;
};

}  // namespace jq
