// libjq's entry points as this module resolves them from the library,
// shared by its own sources only (jq.h stays inside src/jq/).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

#include <jq.h>

namespace jq {

// The libjq entry points used here, resolved from the library.
struct JqApi {
  decltype(&::jq_init) init;
  decltype(&::jq_teardown) teardown;
  decltype(&::jq_set_error_cb) set_error_cb;
  decltype(&::jq_set_input_cb) set_input_cb;
  decltype(&::jq_set_debug_cb) set_debug_cb;
  decltype(&::jq_set_attr) set_attr;
  decltype(&::jq_compile) compile;
  decltype(&::jq_start) start;
  decltype(&::jq_next) next;
  decltype(&::jq_halted) halted;
  decltype(&::jq_get_exit_code) get_exit_code;
  decltype(&::jq_get_error_message) get_error_message;
  decltype(&::jv_get_kind) get_kind;
  decltype(&::jv_free) free;
  decltype(&::jv_copy) copy;
  decltype(&::jv_invalid) invalid;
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
  decltype(&::jv_array) array;
  decltype(&::jv_array_sized) array_sized;
  decltype(&::jv_array_append) array_append;
  decltype(&::jv_object) object;
  decltype(&::jv_object_set) object_set;
  decltype(&::jv_invalid_has_msg) invalid_has_msg;
  decltype(&::jv_parser_new) parser_new;
  decltype(&::jv_parser_set_buf) parser_set_buf;
  decltype(&::jv_parser_next) parser_next;
  decltype(&::jv_parser_remaining) parser_remaining;
  decltype(&::jv_parser_free) parser_free;
};

// The jq value of the JSON text `text`, read by simdjson and built with
// jq's own constructors in the order jq's parser calls them, so that it is
// the value jv_parse_sized gives. `text` must be followed by
// TextReader::kPadding readable bytes; `release` is called once it is no
// longer needed, before the value is built. nullopt, with `text` still
// needed, wherever the two readings could differ (anything simdjson
// refuses, a byte order mark, deep nesting, a minus zero integer): jq's
// parser must read that text itself.
std::optional<jv> FastValue(const JqApi& api, std::string_view text, const std::function<void()>& release);

}  // namespace jq
