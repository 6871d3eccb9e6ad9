// Extension values: decoding into json::Value, or only checking, with
// simdjson On-Demand. The walk of a document uses DecodeValue on the values
// it reads; the Decoder takes the raw text of a value the walk left
// undecoded and parses it on its own.
#include <string>
#include <utility>
#include <vector>

#include "base/text.hpp"
#include "openapi/internal.hpp"

namespace openapi {

using internal::Quoted;
namespace od = internal::od;

namespace internal {

simdjson::error_code DecodeValue(od::value& in, json::Value* out, int depth) {
  if (depth > kMaxDecodeDepth) return simdjson::DEPTH_ERROR;
  od::json_type type;
  if (auto code = in.type().get(type)) return code;
  switch (type) {
    case od::json_type::object: {
      od::object obj;
      if (auto code = in.get_object().get(obj)) return code;
      std::vector<std::pair<std::string, json::Value>> members;
      for (auto field_result : obj) {
        od::field field;
        if (auto code = std::move(field_result).get(field)) return code;
        std::string_view key;
        if (auto code = field.unescaped_key().get(key)) return code;
        json::Value member;
        od::value member_in = field.value();
        if (auto code = DecodeValue(member_in, out != nullptr ? &member : nullptr, depth + 1)) return code;
        if (out != nullptr) members.emplace_back(std::string(key), std::move(member));
      }
      if (out != nullptr) *out = json::Value::Object(std::move(members));
      return simdjson::SUCCESS;
    }
    case od::json_type::array: {
      od::array arr;
      if (auto code = in.get_array().get(arr)) return code;
      std::vector<json::Value> items;
      for (auto item_result : arr) {
        od::value item;
        if (auto code = std::move(item_result).get(item)) return code;
        json::Value element;
        if (auto code = DecodeValue(item, out != nullptr ? &element : nullptr, depth + 1)) return code;
        if (out != nullptr) items.push_back(std::move(element));
      }
      if (out != nullptr) *out = json::Value::Array(std::move(items));
      return simdjson::SUCCESS;
    }
    case od::json_type::number: {
      double d = 0;
      if (auto code = in.get_double().get(d)) return code;
      if (out != nullptr) *out = json::Value::Number(d);
      return simdjson::SUCCESS;
    }
    case od::json_type::string: {
      std::string_view text;
      if (auto code = in.get_string().get(text)) return code;
      if (out != nullptr) *out = json::Value::String(text);
      return simdjson::SUCCESS;
    }
    case od::json_type::boolean: {
      bool b = false;
      if (auto code = in.get_bool().get(b)) return code;
      if (out != nullptr) *out = json::Value::Bool(b);
      return simdjson::SUCCESS;
    }
    case od::json_type::null: {
      bool is_null = false;
      if (auto code = in.is_null().get(is_null)) return code;
      if (!is_null) return simdjson::N_ATOM_ERROR;
      if (out != nullptr) *out = json::Value();
      return simdjson::SUCCESS;
    }
  }
  return simdjson::INCORRECT_TYPE;
}

}  // namespace internal

namespace {

using internal::DecodeValue;

// The reason a Decoder gives for a value nested too deeply.
constexpr std::string_view kTooDeepReason = "nested deeper than 256 levels";
static_assert(kMaxExtensionDepth == 256, "kTooDeepReason names the limit");

// The text of `raw` when it is one plain string: quotes around printable
// UTF-8 without escapes, white space allowed around. Nearly every extension
// value is one ("x-cli-group": "invoices"), and such a value needs no
// parser. Anything else is left to the parser, which decodes it or says
// what is wrong with it.
bool PlainString(std::string_view raw, std::string_view& text) {
  constexpr std::string_view kSpace = " \t\r\n";
  std::size_t first = raw.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return false;
  raw = raw.substr(first, raw.find_last_not_of(kSpace) - first + 1);
  if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"') return false;
  std::string_view inner = raw.substr(1, raw.size() - 2);
  for (std::size_t i = 0; i < inner.size();) {
    auto byte = static_cast<unsigned char>(inner[i]);
    if (byte < 0x20 || byte == '"' || byte == '\\') return false;
    if (byte < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = base::Utf8SequenceLength(inner.substr(i));
    if (length == 0) return false;
    i += length;
  }
  text = inner;
  return true;
}

// Decodes (or, with `out` null, checks) the raw text of one extension.
base::Status DecodeRaw(od::parser& parser, const std::string& key, std::string_view raw, json::Value* out) {
  std::string_view plain;
  if (PlainString(raw, plain)) {
    if (out != nullptr) *out = json::Value::String(plain);
    return base::Ok();
  }
  // Wrapped in a list so that a scalar is decoded like any member, and so
  // that anything after the one value shows up as a second element.
  std::string wrapped;
  wrapped.reserve(raw.size() + 2 + simdjson::SIMDJSON_PADDING);
  wrapped += '[';
  wrapped += raw;
  wrapped += ']';
  std::size_t size = wrapped.size();
  wrapped.append(simdjson::SIMDJSON_PADDING, ' ');
  od::document doc;
  auto fail = [&](std::string_view why) {
    return base::Fail("cannot decode extension " + Quoted(key) + ": " + std::string(why));
  };
  auto fail_code = [&](simdjson::error_code code) {
    return fail(code == simdjson::DEPTH_ERROR ? kTooDeepReason : std::string_view(simdjson::error_message(code)));
  };
  if (auto code = parser.iterate(wrapped.data(), size, wrapped.size()).get(doc)) return fail_code(code);
  od::array arr;
  if (auto code = doc.get_array().get(arr)) return fail_code(code);
  bool seen = false;
  for (auto item_result : arr) {
    od::value item;
    if (auto code = std::move(item_result).get(item)) return fail_code(code);
    if (seen) return fail("more than one value");
    if (auto code = DecodeValue(item, out, 1)) return fail_code(code);
    seen = true;
  }
  if (!seen) return fail("no value");
  if (doc.current_location().error() == simdjson::SUCCESS) return fail("trailing content");
  return base::Ok();
}

}  // namespace

bool IsTooDeep(const base::Error& error) {
  const std::string& message = error.message;
  return message.size() >= kTooDeepReason.size() &&
         message.compare(message.size() - kTooDeepReason.size(), kTooDeepReason.size(), kTooDeepReason) == 0;
}

struct Decoder::Impl {
  od::parser parser;
};

Decoder::Decoder() : impl_(std::make_unique<Impl>()) {}
Decoder::~Decoder() = default;

base::Result<json::Value> Decoder::Decode(const Extension& ext) {
  if (ext.value) return *ext.value;
  json::Value value;
  TESSARO_TRY(DecodeRaw(impl_->parser, ext.key, ext.raw, &value));
  return value;
}

base::Status Decoder::Check(const Extension& ext) {
  if (ext.decodes) return base::Ok();
  return DecodeRaw(impl_->parser, ext.key, ext.raw, nullptr);
}

}  // namespace openapi
