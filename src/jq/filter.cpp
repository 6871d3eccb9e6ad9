#include "jq/filter.hpp"

#include <climits>
#include <string>
#include <utility>
#include <vector>

#include <jq.h>

#include "base/library.hpp"
#include "json/decode.hpp"

namespace jq {

// The libjq entry points used here, resolved from the library.
struct JqApi {
  decltype(&::jq_init) init;
  decltype(&::jq_teardown) teardown;
  decltype(&::jq_set_error_cb) set_error_cb;
  decltype(&::jq_compile) compile;
  decltype(&::jq_start) start;
  decltype(&::jq_next) next;
  decltype(&::jq_halted) halted;
  decltype(&::jq_get_exit_code) get_exit_code;
  decltype(&::jq_get_error_message) get_error_message;
  decltype(&::jv_get_kind) get_kind;
  decltype(&::jv_free) free;
  decltype(&::jv_copy) copy;
  decltype(&::jv_invalid_get_msg) invalid_get_msg;
  decltype(&::jv_dump_string) dump_string;
  decltype(&::jv_parse_sized) parse_sized;
  decltype(&::jv_string_value) string_value;
  decltype(&::jv_string_length_bytes) string_length_bytes;
  decltype(&::jv_string_sized) string_sized;
  decltype(&::jv_number) number;
  decltype(&::jv_number_value) number_value;
  decltype(&::jv_null) null;
  decltype(&::jv_true) make_true;
  decltype(&::jv_false) make_false;
  decltype(&::jv_array_sized) array_sized;
  decltype(&::jv_array_append) array_append;
  decltype(&::jv_object) object;
  decltype(&::jv_object_set) object_set;
};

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
  bind("jq_compile", api.compile);
  bind("jq_start", api.start);
  bind("jq_next", api.next);
  bind("jq_halted", api.halted);
  bind("jq_get_exit_code", api.get_exit_code);
  bind("jq_get_error_message", api.get_error_message);
  bind("jv_get_kind", api.get_kind);
  bind("jv_free", api.free);
  bind("jv_copy", api.copy);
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
  bind("jv_array_sized", api.array_sized);
  bind("jv_array_append", api.array_append);
  bind("jv_object", api.object);
  bind("jv_object_set", api.object_set);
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

}  // namespace

struct Filter::State {
  JqApi api{};
  jq_state* jq = nullptr;
  std::vector<std::string> messages;  // jq's error reports since the last look
  bool too_large = false;             // ToJq met a value jq cannot hold

  ~State() {
    if (jq != nullptr) api.teardown(&jq);
  }

  static void OnError(void* data, jv message) {
    auto* self = static_cast<State*>(data);
    self->messages.push_back(MessageText(self->api, message));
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

  // Runs the program over `input` (consumed).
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

  // The end of a run stopped by halt or halt_error: a non-zero status is
  // a failure carrying the error message, if any.
  base::Status Halted() const {
    jv code = api.get_exit_code(jq);
    const bool failed = api.get_kind(code) == JV_KIND_NUMBER && api.number_value(code) != 0;
    api.free(code);
    jv message = api.get_error_message(jq);
    std::string text;
    if (api.get_kind(message) == JV_KIND_STRING) {
      text = MessageText(api, message);
    } else {
      api.free(message);
    }
    if (!failed) return base::Ok();
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return base::Fail(text.empty() ? "jq: halted with an error status" : "jq: error: " + text);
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

base::Status Filter::Run(const json::Value& input, const ResultFn& each) {
  state_->too_large = false;
  jv converted = state_->ToJq(input);
  if (state_->too_large) {
    state_->api.free(converted);
    return base::Fail("jq: the answer holds a value too large for jq");
  }
  return state_->Run(converted, each);
}

base::Status Filter::RunText(std::string& text, const ResultFn& each) {
  if (!FitsInt(text.size())) return base::Fail("jq: the answer is too large for jq");
  jv input = state_->api.parse_sized(text.data(), static_cast<int>(text.size()));
  std::string().swap(text);
  if (state_->api.get_kind(input) == JV_KIND_INVALID) {
    return base::Fail("jq: the answer is not JSON: " + MessageText(state_->api, state_->api.invalid_get_msg(input)));
  }
  return state_->Run(input, each);
}

}  // namespace jq
