#include "jq/filter.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/library.hpp"
#include "base/text.hpp"
#include "json/decode.hpp"
#include "jq/jq_api.hpp"

namespace jq {


namespace {

base::Result<JqApi> LoadJq() {
  auto lib = base::Library::Open({"libjq.so.1", "libjq.so"});
  if (!lib) return base::Fail(lib.error());
  JqApi api{};
  base::Status bound = base::Ok();
  auto bind = [&](const char* name, auto& slot) {
    if (bound) bound = lib->Bind(name, slot);
  };
  bind("jq_init", api.init);
  bind("jq_teardown", api.teardown);
  bind("jq_set_error_cb", api.set_error_cb);
  bind("jq_set_input_cb", api.set_input_cb);
  bind("jq_set_debug_cb", api.set_debug_cb);
  bind("jq_set_attr", api.set_attr);
  bind("jq_compile", api.compile);
  bind("jq_start", api.start);
  bind("jq_next", api.next);
  bind("jq_halted", api.halted);
  bind("jq_get_exit_code", api.get_exit_code);
  bind("jq_get_error_message", api.get_error_message);
  bind("jv_get_kind", api.get_kind);
  bind("jv_free", api.free);
  bind("jv_copy", api.copy);
  bind("jv_invalid", api.invalid);
  bind("jv_invalid_get_msg", api.invalid_get_msg);
  bind("jv_dump_string", api.dump_string);
  bind("jv_parse_sized", api.parse_sized);
  bind("jv_string_value", api.string_value);
  bind("jv_string_length_bytes", api.string_length_bytes);
  bind("jv_string_sized", api.string_sized);
  bind("jv_number", api.number);
  bind("jv_number_value", api.number_value);
  bind("jv_null", api.null);
  bind("jv_true", api.make_true);
  bind("jv_false", api.make_false);
  bind("jv_array", api.array);
  bind("jv_array_sized", api.array_sized);
  bind("jv_array_append", api.array_append);
  bind("jv_object", api.object);
  bind("jv_object_set", api.object_set);
  bind("jv_invalid_has_msg", api.invalid_has_msg);
  bind("jv_parser_new", api.parser_new);
  bind("jv_parser_set_buf", api.parser_set_buf);
  bind("jv_parser_next", api.parser_next);
  bind("jv_parser_remaining", api.parser_remaining);
  bind("jv_parser_free", api.parser_free);
  if (!bound) return base::Fail(bound.error().Wrap(lib->name()));
  return api;
}

// The bytes of a jq string, which stays owned by the caller (jq's length
// function consumes its argument, hence the copy: a reference count).
std::string_view StringBytes(const JqApi& api, const jv& value) {
  return {api.string_value(value), static_cast<std::size_t>(api.string_length_bytes(api.copy(value)))};
}

// The text of a message jq hands over (a string, or any value, shown as
// JSON); frees the message.
std::string MessageText(const JqApi& api, jv message) {
  if (api.get_kind(message) != JV_KIND_STRING) message = api.dump_string(message, 0);
  std::string text(StringBytes(api, message));
  api.free(message);
  return text;
}

// Whether jq can hold a text or container of this size.
bool FitsInt(std::size_t size) { return size <= static_cast<std::size_t>(INT_MAX); }

// The exit status of halt_error's code as the process gets it: the whole
// part, modulo 256. jq's own conversion of a code outside the int range
// gives 0 on the machines it runs on; so does this.
int ExitStatus(double code) {
  if (!(code > -2147483649.0 && code < 2147483648.0)) return 0;
  return static_cast<int>(static_cast<std::int64_t>(code) & 0xFF);
}

// The longest start of `text` of at most `limit` bytes that does not end
// inside a UTF-8 sequence.
std::string_view Prefix(std::string_view text, std::size_t limit) {
  std::size_t n = 0;
  while (n < text.size()) {
    const std::size_t length = std::max<std::size_t>(base::Utf8SequenceLength(text.substr(n)), 1);
    if (n + length > limit) break;
    n += length;
  }
  return text.substr(0, n);
}

// The bytes of a text kept for the excerpt of NotJSONReason: the excerpt's
// bytes and room for the longest UTF-8 sequence that could end past it, so
// that Prefix ends the excerpt where it would in the whole text.
constexpr std::size_t kExcerpt = 60;
constexpr std::size_t kHead = kExcerpt + 4;

// jq's reason a text is not JSON, without the copy of the whole text jq
// appends to it, and with the text's first bytes instead, control
// characters shown visibly: "<reason> (while parsing '<excerpt>...')".
// `head` is the start of the text (at least kHead bytes of it, when it has
// them), `size` the whole text's size.
std::string NotJSONReason(std::string_view reason, std::string_view head, std::size_t size) {
  constexpr std::size_t kReason = 200;
  if (const std::size_t quoted = reason.find(" (while parsing '"); quoted != std::string_view::npos) {
    reason = reason.substr(0, quoted);
  }
  const std::string_view kept = Prefix(reason, kReason);
  std::string out = base::ShowControls(kept);
  if (kept.size() < reason.size()) out.append("...");
  out.append(" (while parsing '");
  const std::string_view excerpt = Prefix(head, kExcerpt);
  out.append(base::ShowControls(excerpt));
  if (excerpt.size() < size) out.append("...");
  out.append("')");
  return out;
}

}  // namespace

struct Filter::State {
  JqApi api{};
  jq_state* jq = nullptr;
  std::vector<std::string> messages;       // jq's error reports since the last look
  bool too_large = false;                  // ToJq met a value jq cannot hold
  const MessageFn* stderr_text = nullptr;  // where the running program's messages go

  ~State() {
    if (jq != nullptr) api.teardown(&jq);
  }

  static void OnError(void* data, jv message) {
    auto* self = static_cast<State*>(data);
    std::string text = MessageText(self->api, message);
    // Some of jq's reports end with a line break, others do not.
    while (!text.empty() && text.back() == '\n') text.pop_back();
    self->messages.push_back(std::move(text));
  }

  // `debug`: the line jq itself writes, ["DEBUG:",<value>] in compact form.
  static void OnDebug(void* data, jv value) {
    auto* self = static_cast<State*>(data);
    std::string line = "[\"DEBUG:\",";
    line.append(MessageText(self->api, self->api.dump_string(value, 0)));
    line.append("]\n");
    self->Say(line);
  }

  // `input` and `inputs`: the run's one input has been read, and there is
  // no other. (libjq 1.6 leaves this callback unset, and calls it anyway.)
  static jv OnInput(jq_state* /*jq*/, void* data) { return static_cast<State*>(data)->api.invalid(); }

  void Say(std::string_view text) const {
    if (stderr_text != nullptr && *stderr_text) (*stderr_text)(text);
  }

  // The jq value of `value`; a string or container larger than jq can
  // hold becomes null and sets too_large.
  jv ToJq(const json::Value& value) {
    if (!FitsInt(value.size()) || !FitsInt(value.as_string().size())) {
      too_large = true;
      return api.null();
    }
    switch (value.kind()) {
      case json::Value::Kind::kNull:
        return api.null();
      case json::Value::Kind::kBool:
        return value.as_bool() ? api.make_true() : api.make_false();
      case json::Value::Kind::kNumber:
        return api.number(value.as_number());
      case json::Value::Kind::kString: {
        const std::string_view text = value.as_string();
        return api.string_sized(text.data(), static_cast<int>(text.size()));
      }
      case json::Value::Kind::kArray: {
        jv array = api.array_sized(static_cast<int>(value.size()));
        for (const json::Value& item : value.items()) array = api.array_append(array, ToJq(item));
        return array;
      }
      case json::Value::Kind::kObject: {
        jv object = api.object();
        for (const json::Member& m : value.members()) {
          const std::string_view key = m.key();
          object = api.object_set(object, api.string_sized(key.data(), static_cast<int>(key.size())), ToJq(m.value()));
        }
        return object;
      }
    }
    return api.null();
  }

  // Runs the program over `input` (consumed), what it says on standard
  // error going to `say`.
  base::Status RunWith(jv input, const ResultFn& each, const MessageFn& say) {
    stderr_text = &say;
    base::Status status = Run(input, each);
    stderr_text = nullptr;
    return status;
  }

  base::Status Run(jv input, const ResultFn& each) {
    api.start(jq, input, 0);
    for (;;) {
      jv result = api.next(jq);
      if (api.get_kind(result) != JV_KIND_INVALID) {
        const base::Status handled = each(Output(api, &result));
        api.free(result);
        if (!handled) return handled;
        continue;
      }
      if (api.halted(jq)) {
        api.free(result);
        return Halted();
      }
      // The end of the results, or an error raised by the program.
      jv message = api.invalid_get_msg(result);
      if (api.get_kind(message) == JV_KIND_NULL) {
        api.free(message);
        return base::Ok();
      }
      return base::Fail("jq: error: " + MessageText(api, message));
    }
  }

  // The end of a run stopped by halt or halt_error, as jq ends: its
  // message written (a string as it is, null not at all, anything else as
  // JSON and a line break), then the exit status its code gives.
  base::Status Halted() const {
    jv code = api.get_exit_code(jq);
    int status = 0;  // plain `halt` leaves no code
    if (api.get_kind(code) == JV_KIND_NUMBER) {
      status = ExitStatus(api.number_value(code));
    } else if (api.get_kind(code) != JV_KIND_INVALID) {
      status = 5;
    }
    api.free(code);
    jv message = api.get_error_message(jq);
    const jv_kind kind = api.get_kind(message);
    if (kind == JV_KIND_STRING) {
      Say(MessageText(api, message));
    } else if (kind == JV_KIND_NULL || kind == JV_KIND_INVALID) {
      api.free(message);
    } else {
      Say(MessageText(api, message) + "\n");
    }
    if (status == 0) return base::Ok();
    return base::Fail(base::SilentExit(status));
  }
};

bool Output::is_string() const { return api_.get_kind(*static_cast<const jv*>(value_)) == JV_KIND_STRING; }

std::string_view Output::string() const {
  const jv& value = *static_cast<const jv*>(value_);
  if (api_.get_kind(value) != JV_KIND_STRING) return {};
  return StringBytes(api_, value);
}

std::string Output::Text(bool indented) const {
  // jv_dump_string consumes its argument; the copy only counts a reference.
  jv dumped =
      api_.dump_string(api_.copy(*static_cast<const jv*>(value_)), indented ? JV_PRINT_PRETTY | JV_PRINT_SPACE1 : 0);
  std::string text(StringBytes(api_, dumped));
  api_.free(dumped);
  return text;
}

base::Result<json::Value> Output::ToValue() const {
  if (is_string()) return json::Value::String(string());
  auto value = json::Decode(Text(false));
  if (!value) return base::Fail(value.error().Wrap("jq: unreadable result"));
  return value;
}

struct Input::Value {
  decltype(&::jv_free) free;
  decltype(&::jv_null) null;
  jv value;
  ~Value() { free(value); }
  Value(const JqApi& api, jv held) : free(api.free), null(api.null), value(held) {}
  Value(const Value&) = delete;
  Value& operator=(const Value&) = delete;
};

Input::Input(std::unique_ptr<Value> value, bool read_fast) : value_(std::move(value)), read_fast_(read_fast) {}
Input::~Input() = default;
Input::Input(Input&& other) noexcept = default;
Input& Input::operator=(Input&& other) noexcept = default;

void Input::Discard(Input input) {
#if defined(__SANITIZE_ADDRESS__)
  input.value_.reset();
#else
  // The jq value itself is not freed: only the holder that would free it.
  if (input.value_) input.value_->value = input.value_->null();
#endif
}

// What jv_parse_sized does with a whole text, done a piece at a time: the
// same parser, fed the pieces as partial buffers, then the end. jq's parser
// reads a byte at a time and keeps its place between buffers, so what it
// gives does not depend on where the text is cut, with one exception met
// here: where it has read a piece and returns nothing, the whole text's
// parser would have read on, unless the last byte that call read was a
// record separator (0x1E), after which it returns nothing in any case.
// jv_parse_sized takes two returns of the parser: the first must be a
// value, and the second may not be one or an error. A text of one value
// is read to its end; any other ends the reading where its outcome is
// known.
struct TextReader::State {
  JqApi api{};
  jv_parser* parser = nullptr;        // null once the outcome is known
  std::optional<jv> value;            // the first value read
  std::optional<std::string> reason;  // why the text is not one JSON value
  std::size_t size = 0;               // the bytes fed so far
  std::array<char, kHead> head{};     // the text's first bytes
  std::size_t head_size = 0;

  ~State() { Release(); }

  void Release() {
    if (parser != nullptr) api.parser_free(parser);
    parser = nullptr;
    if (value) api.free(*value);
    value.reset();
  }

  // The outcome is known: the text is not one JSON value.
  void Fail(std::string why) {
    Release();
    reason = std::move(why);
  }

  // The outcome is known: the text is the one value read.
  void Succeed() {
    api.parser_free(parser);
    parser = nullptr;
  }

  // Takes what the parser gives from `piece`, just handed to it (empty at
  // the end of the text, `last`), until it needs more or the outcome is
  // known.
  void Drain(std::string_view piece, bool last) {
    while (parser != nullptr) {
      const int unread = api.parser_remaining(parser);
      jv next = api.parser_next(parser);
      if (api.get_kind(next) != JV_KIND_INVALID) {
        if (!value) {
          value = next;
          continue;
        }
        api.free(next);
        Fail("Unexpected extra JSON values");
        return;
      }
      if (api.invalid_has_msg(api.copy(next))) {
        Fail(MessageText(api, api.invalid_get_msg(next)));
        return;
      }
      api.free(next);
      if (!last) {
        // Nothing read by this call, or the piece read to its end: more
        // is needed. (A separator that ended a value was the return of
        // that value.)
        const int left = api.parser_remaining(parser);
        const auto read = piece.size() - static_cast<std::size_t>(left);
        if (left == unread || piece[read - 1] != '\x1e') return;
      }
      // A return of nothing: before a value, the text holds none.
      if (!value) {
        Fail("Expected JSON value");
      } else {
        Succeed();
      }
      return;
    }
  }
};

TextReader::TextReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
TextReader::~TextReader() = default;
TextReader::TextReader(TextReader&& other) noexcept = default;
TextReader& TextReader::operator=(TextReader&& other) noexcept = default;

void TextReader::Feed(std::string_view bytes) {
  State& s = *state_;
  if (s.head_size < kHead) {
    const std::size_t n = std::min(kHead - s.head_size, bytes.size());
    std::copy_n(bytes.data(), n, s.head.data() + s.head_size);
    s.head_size += n;
  }
  s.size += bytes.size();
  if (s.parser == nullptr || bytes.empty()) return;
  if (!FitsInt(s.size)) {
    // RunText refuses such a text before reading it; Finish says so.
    s.Release();
    return;
  }
  s.api.parser_set_buf(s.parser, bytes.data(), static_cast<int>(bytes.size()), 1);
  s.Drain(bytes, false);
}

base::Result<Input> TextReader::Finish() {
  State& s = *state_;
  if (!FitsInt(s.size)) return base::Fail("jq: the answer is too large for jq");
  if (s.parser != nullptr) {
    // The end of the text: a value still open (a number, say) ends here,
    // or what is unfinished fails.
    s.api.parser_set_buf(s.parser, "", 0, 0);
    s.Drain({}, true);
  }
  if (s.reason) {
    const std::string_view head(s.head.data(), s.head_size);
    return base::Fail("jq: the answer is not JSON: " + NotJSONReason(*s.reason, head, s.size));
  }
  if (!s.value) return base::Fail("jq: the answer was read already");
  const jv value = *s.value;
  s.value.reset();
  return Input(std::make_unique<Input::Value>(s.api, value));
}

base::Result<Input> TextReader::ReadWhole(std::string_view text, const std::function<void()>& release) {
  State& s = *state_;
  if (s.size == 0 && s.parser != nullptr && FitsInt(text.size())) {
    if (std::optional<jv> value = FastValue(s.api, text, release)) {
      s.Release();
      return Input(std::make_unique<Input::Value>(s.api, *value), true);
    }
  }
  Feed(text);
  release();
  return Finish();
}

Filter::Filter(std::unique_ptr<State> state) : state_(std::move(state)) {}
Filter::~Filter() = default;
Filter::Filter(Filter&& other) noexcept = default;
Filter& Filter::operator=(Filter&& other) noexcept = default;

base::Result<Filter> Filter::Compile(std::string_view program) {
  auto api = LoadJq();
  if (!api) return base::Fail(api.error());
  auto state = std::make_unique<State>();
  state->api = *api;
  state->jq = state->api.init();
  if (state->jq == nullptr) return base::Fail("jq: cannot start (out of memory)");
  state->api.set_error_cb(state->jq, &State::OnError, state.get());
  state->api.set_input_cb(state->jq, &State::OnInput, state.get());
  state->api.set_debug_cb(state->jq, &State::OnDebug, state.get());
  // No library directories, and "$ORIGIN" in a program's search path is
  // the current directory, where imports look by default: without these
  // libjq 1.6 fails an import with an assertion instead of an error.
  state->api.set_attr(state->jq, state->api.string_sized("JQ_LIBRARY_PATH", 15), state->api.array());
  state->api.set_attr(state->jq, state->api.string_sized("JQ_ORIGIN", 9), state->api.string_sized(".", 1));
  const std::string text(program);
  if (!state->api.compile(state->jq, text.c_str())) {
    std::string message;
    for (const std::string& line : state->messages) {
      if (!message.empty()) message.push_back('\n');
      message.append(line);
    }
    if (message.empty()) message = "jq: the filter does not compile";
    return base::Fail(message);
  }
  state->messages.clear();
  return Filter(std::move(state));
}

base::Status Filter::Run(const json::Value& input, const ResultFn& each, const MessageFn& messages) {
  state_->too_large = false;
  jv converted = state_->ToJq(input);
  if (state_->too_large) {
    state_->api.free(converted);
    return base::Fail("jq: the answer holds a value too large for jq");
  }
  return state_->RunWith(converted, each, messages);
}

base::Status Filter::RunText(std::string& text, const ResultFn& each, const MessageFn& messages) {
  if (!FitsInt(text.size())) return base::Fail("jq: the answer is too large for jq");
  jv input = state_->api.parse_sized(text.data(), static_cast<int>(text.size()));
  if (state_->api.get_kind(input) == JV_KIND_INVALID) {
    const std::string reason = MessageText(state_->api, state_->api.invalid_get_msg(input));
    std::string message = "jq: the answer is not JSON: " + NotJSONReason(reason, text, text.size());
    std::string().swap(text);
    return base::Fail(std::move(message));
  }
  std::string().swap(text);
  return state_->RunWith(input, each, messages);
}

TextReader Filter::Reader() const {
  auto reader = std::make_unique<TextReader::State>();
  reader->api = state_->api;
  reader->parser = reader->api.parser_new(0);
  return TextReader(std::move(reader));
}

base::Status Filter::Run(const Input& input, const ResultFn& each, const MessageFn& messages) {
  if (!input.value_) return base::Fail("jq: the answer was read already");
  // jq takes a reference of its own, which it drops as the program lets go
  // of the value; the value itself stays with `input`.
  return state_->RunWith(state_->api.copy(input.value_->value), each, messages);
}

}  // namespace jq
