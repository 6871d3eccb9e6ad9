#include "output/yaml.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <new>
#include <span>
#include <string>
#include <utility>

#include <yaml.h>

#include "base/library.hpp"
#include "base/text.hpp"
#include "json/decode.hpp"
#include "json/runs.hpp"
#include "json/write.hpp"
#include "output/printers.hpp"

namespace output {

namespace {

// The libyaml entry points used here, resolved from the library.
struct YamlApi {
  decltype(&::yaml_emitter_initialize) emitter_initialize;
  decltype(&::yaml_emitter_delete) emitter_delete;
  decltype(&::yaml_emitter_set_output) set_output;
  decltype(&::yaml_emitter_set_unicode) set_unicode;
  decltype(&::yaml_emitter_set_width) set_width;
  decltype(&::yaml_emitter_emit) emit;
  decltype(&::yaml_emitter_flush) flush;
  decltype(&::yaml_stream_start_event_initialize) stream_start;
  decltype(&::yaml_stream_end_event_initialize) stream_end;
  decltype(&::yaml_document_start_event_initialize) document_start;
  decltype(&::yaml_document_end_event_initialize) document_end;
  decltype(&::yaml_sequence_start_event_initialize) sequence_start;
  decltype(&::yaml_sequence_end_event_initialize) sequence_end;
  decltype(&::yaml_mapping_start_event_initialize) mapping_start;
  decltype(&::yaml_mapping_end_event_initialize) mapping_end;
  decltype(&::yaml_scalar_event_initialize) scalar;
};

base::Result<YamlApi> LoadYaml() {
  auto lib = base::Library::Open({"libyaml-0.so.2", "libyaml.so"});
  if (!lib) return base::Fail(lib.error());
  YamlApi api{};
  base::Status bound = base::Ok();
  auto bind = [&](const char* name, auto& slot) {
    if (bound) bound = lib->Bind(name, slot);
  };
  bind("yaml_emitter_initialize", api.emitter_initialize);
  bind("yaml_emitter_delete", api.emitter_delete);
  bind("yaml_emitter_set_output", api.set_output);
  bind("yaml_emitter_set_unicode", api.set_unicode);
  bind("yaml_emitter_set_width", api.set_width);
  bind("yaml_emitter_emit", api.emit);
  bind("yaml_emitter_flush", api.flush);
  bind("yaml_stream_start_event_initialize", api.stream_start);
  bind("yaml_stream_end_event_initialize", api.stream_end);
  bind("yaml_document_start_event_initialize", api.document_start);
  bind("yaml_document_end_event_initialize", api.document_end);
  bind("yaml_sequence_start_event_initialize", api.sequence_start);
  bind("yaml_sequence_end_event_initialize", api.sequence_end);
  bind("yaml_mapping_start_event_initialize", api.mapping_start);
  bind("yaml_mapping_end_event_initialize", api.mapping_end);
  bind("yaml_scalar_event_initialize", api.scalar);
  if (!bound) return base::Fail(bound.error().Wrap(lib->name()));
  return api;
}

// ASCII letters in either case; other bytes as they are.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The JSON text of a number as a YAML 1.1 reader takes it for a float too:
// YAML 1.1 floats need a point before an exponent and a sign in it ("1e+21"
// and "1.5e400" would read back as strings), so "1e+21" becomes "1.0e+21"
// and "1.5e400" "1.5e+400". Number text kept as received (integers beyond
// a double's exact range, numbers beyond its range) keeps its digits.
std::string YamlNumber(const json::Value& value) {
  const std::string_view literal = value.number_literal();
  std::string text = literal.empty() ? json::NumberText(value.as_number()) : std::string(literal);
  const std::size_t e = text.find_first_of("eE");
  if (e == std::string::npos) return text;
  // Built by appending: g++ 12 at -O3 takes an insert into the middle of
  // a string for an overlapping copy (-Wrestrict).
  std::string out;
  out.reserve(text.size() + 3);
  out.append(text, 0, e);
  if (text.find('.') == std::string::npos) out.append(".0");
  out.push_back(text[e]);
  const std::size_t sign = e + 1;
  if (sign < text.size() && text[sign] != '+' && text[sign] != '-') out.push_back('+');
  out.append(text, sign, std::string::npos);
  return out;
}

// Line breaks and control characters (C0, DEL, C1, the Unicode line and
// paragraph separators, the byte order mark): text with any of them is
// written double-quoted, with every one of them as an escape, which every
// reader takes the same way and no terminal obeys.
bool IsEscaped(std::uint32_t c) {
  return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0xFEFF;
}

// True for text holding one of them. A byte that begins no UTF-8
// character is none of them.
bool NeedsEscapes(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const base::Utf8Char c = base::DecodeUtf8(text.substr(i));
    if (c.length != 0 && IsEscaped(c.code_point)) return true;
    i += std::max<std::size_t>(c.length, 1);
  }
  return false;
}

// Writes the items of a list exactly as the emitter lays them out in block
// style, without its per-event work. Strings get the emitter's own analysis
// (indicators, spaces at either end, printable characters) and its choice
// of plain, single-quoted or double-quoted style for the one asked for. It
// declines what takes the emitter's other forms (a key with a line break
// or longer than 128 bytes is written "? key"), text that is not UTF-8
// (which the emitter's caller repairs first) and very deep nesting; the
// caller then uses the emitter. The layout: an item of a list starts "- "
// and a nested list or object starts on that same line; a list that is an
// object's value is not indented further than its key; empty containers
// are "[]" and "{}".
class SimpleYaml {
 public:
  explicit SimpleYaml(std::string& out) : out_(out) {}

  bool Items(std::span<const json::Value> items) { return Sequence(items, 0, false, 0); }

 private:
  static constexpr int kMaxDepth = 64;
  static constexpr std::size_t kMaxKey = 128;
  // Printable ASCII characters that, after the first, affect neither the
  // style nor the spaces around the next character: all but space, ":"
  // and "#".
  static constexpr std::array<bool, 128> kInert = [] {
    std::array<bool, 128> table{};
    for (unsigned char c = 0x21; c < 0x7F; ++c) table[c] = c != ':' && c != '#';
    return table;
  }();
  // Characters that keep text from being plain when it starts with them.
  static constexpr std::array<bool, 128> kLeadingIndicators = [] {
    std::array<bool, 128> table{};
    for (char c : std::string_view("#,[]{}&*!|>'\"%@`")) table[static_cast<unsigned char>(c)] = true;
    return table;
  }();

  bool Sequence(std::span<const json::Value> items, std::size_t indent, bool inline_first, int depth) {
    if (depth > kMaxDepth) return false;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i > 0 || !inline_first) out_.append(indent, ' ');
      out_.append("- ");
      if (!Inline(items[i], indent + 2, depth + 1)) return false;
    }
    return true;
  }

  bool Mapping(std::span<const json::Member> members, std::size_t indent, bool inline_first, int depth) {
    if (depth > kMaxDepth) return false;
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (i > 0 || !inline_first) out_.append(indent, ' ');
      if (!String(members[i].key(), true)) return false;
      out_.push_back(':');
      const json::Value& value = members[i].value();
      if (value.is_object() && value.size() > 0) {
        out_.push_back('\n');
        if (!Mapping(value.members(), indent + 2, false, depth + 1)) return false;
      } else if (value.is_array() && value.size() > 0) {
        out_.push_back('\n');
        if (!Sequence(value.items(), indent, false, depth + 1)) return false;
      } else {
        out_.push_back(' ');
        if (!Scalar(value)) return false;
        out_.push_back('\n');
      }
    }
    return true;
  }

  // A value right after "- ", its first line on the current one.
  bool Inline(const json::Value& value, std::size_t indent, int depth) {
    if (value.is_object() && value.size() > 0) return Mapping(value.members(), indent, true, depth);
    if (value.is_array() && value.size() > 0) return Sequence(value.items(), indent, true, depth);
    if (!Scalar(value)) return false;
    out_.push_back('\n');
    return true;
  }

  bool Scalar(const json::Value& value) {
    switch (value.kind()) {
      case json::Value::Kind::kNull:
        out_.append("null");
        return true;
      case json::Value::Kind::kBool:
        out_.append(value.as_bool() ? "true" : "false");
        return true;
      case json::Value::Kind::kNumber:
        out_.append(YamlNumber(value));
        return true;
      case json::Value::Kind::kString:
        return String(value.as_string(), false);
      case json::Value::Kind::kArray:
        out_.append("[]");
        return true;
      case json::Value::Kind::kObject:
        out_.append("{}");
        return true;
    }
    return false;
  }

  // A string as the emitter writes it: its analysis of the text (which
  // indicators, spaces and characters it holds) and its choice of style
  // for the one asked for, spelt out for block style, no line width, and
  // UTF-8 output. A key with a line break or longer than 128 bytes takes
  // the "? key" form, and text that is not UTF-8 is repaired first: both
  // are left to the emitter.
  bool String(std::string_view text, bool key) {
    if (key && text.size() > kMaxKey) return false;
    bool block_plain = !text.empty();
    bool single_quoted = true;
    if (text.starts_with("---") || text.starts_with("...")) block_plain = false;
    bool preceded_by_space = true;
    bool escapes = false;  // what NeedsEscapes tells, for UTF-8 text
    for (std::size_t i = 0; i < text.size();) {
      std::uint32_t c = static_cast<unsigned char>(text[i]);
      // Most characters after the first change nothing below.
      if (i > 0 && c < 0x80 && kInert[c]) {
        preceded_by_space = false;
        ++i;
        continue;
      }
      std::size_t width = 1;
      if (c >= 0x80) {
        width = Decode(text, i, c);
        if (width == 0) return false;
      }
      const std::size_t next = i + width;
      bool followed_by_space = next >= text.size();
      if (!followed_by_space) {
        const auto after = static_cast<unsigned char>(text[next]);
        followed_by_space = after < 0x80 ? IsBlank(after) || after == '\r' || after == '\n' : IsBreakAt(text, next);
      }
      if (i == 0) {
        if (c < 0x80 && kLeadingIndicators[c]) block_plain = false;
        if ((c == '?' || c == ':' || c == '-') && followed_by_space) block_plain = false;
      } else if ((c == ':' && followed_by_space) || (c == '#' && preceded_by_space)) {
        block_plain = false;
      }
      if (IsBreak(c)) {
        if (key) return false;
        block_plain = false;
        single_quoted = false;
      } else if (!IsPrintable(c)) {
        block_plain = false;
        single_quoted = false;
      }
      if (IsEscaped(c)) escapes = true;
      if (c == ' ' && (i == 0 || next == text.size())) block_plain = false;
      preceded_by_space = c == ' ' || c == '\t' || IsBreak(c);
      i = next;
    }
    if (escapes) return DoubleQuoted(text);
    if (block_plain && !YamlNeedsQuotes(text)) {
      out_.append(text);
      return true;
    }
    if (!single_quoted) return DoubleQuoted(text);
    out_.push_back('\'');
    for (char c : text) {
      if (c == '\'') out_.push_back('\'');
      out_.push_back(c);
    }
    out_.push_back('\'');
    return true;
  }

  // The emitter's one-letter escapes.
  static constexpr std::pair<std::uint32_t, char> kShorthands[] = {
      {0x00, '0'}, {0x07, 'a'}, {0x08, 'b'}, {0x09, 't'},  {0x0A, 'n'}, {0x0B, 'v'},   {0x0C, 'f'},
      {0x0D, 'r'}, {0x1B, 'e'}, {'"', '"'},  {'\\', '\\'}, {0x85, 'N'}, {0x2028, 'L'}, {0x2029, 'P'},
  };

  bool DoubleQuoted(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out_.push_back('"');
    for (std::size_t i = 0; i < text.size();) {
      std::uint32_t c = 0;
      const std::size_t width = Decode(text, i, c);
      if (width == 0) return false;
      if (IsPrintable(c) && !IsBreak(c) && c != '"' && c != '\\') {
        out_.append(text.substr(i, width));
        i += width;
        continue;
      }
      i += width;
      out_.push_back('\\');
      char shorthand = 0;
      for (const auto& [code, letter] : kShorthands) {
        if (code == c) shorthand = letter;
      }
      if (shorthand != 0) {
        out_.push_back(shorthand);
        continue;
      }
      const int digits = c <= 0xFF ? 2 : c <= 0xFFFF ? 4 : 8;
      out_.push_back(digits == 2 ? 'x' : digits == 4 ? 'u' : 'U');
      for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out_.push_back(kHex[(c >> shift) & 0xF]);
    }
    out_.push_back('"');
    return true;
  }

  // The code point at text[i] and its length in bytes; 0 for bytes that are
  // not UTF-8.
  static std::size_t Decode(std::string_view text, std::size_t i, std::uint32_t& c) {
    const base::Utf8Char decoded = base::DecodeUtf8(text.substr(i));
    c = decoded.code_point;
    return decoded.length;
  }

  // The emitter's printable characters: it escapes the others, and those
  // from outside the Basic Multilingual Plane among them.
  static bool IsPrintable(std::uint32_t c) {
    return c == 0x0A || (c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD && c != 0xFEFF);
  }
  static bool IsBreak(std::uint32_t c) { return c == '\r' || c == '\n' || c == 0x85 || c == 0x2028 || c == 0x2029; }
  static bool IsBlank(unsigned char c) { return c == ' ' || c == '\t'; }
  static bool IsBreakAt(std::string_view text, std::size_t i) {
    std::uint32_t c = 0;
    return Decode(text, i, c) != 0 && IsBreak(c);
  }

  std::string& out_;
};

}  // namespace

bool FormatSimpleYamlItems(std::span<const json::Value> items, std::string& text) {
  text.clear();
  return !items.empty() && SimpleYaml(text).Items(items);
}

bool YamlNeedsQuotes(std::string_view text) {
  if (text.empty()) return true;
  static constexpr std::array<std::string_view, 12> kWords = {
      "y", "n", "yes", "no", "on", "off", "true", "false", "null", "~", "<<", "=",
  };
  // No word is longer than five letters.
  if (text.size() <= 5) {
    for (std::string_view word : kWords) {
      if (EqualsIgnoringCase(text, word)) return true;
    }
  }
  std::size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
  if (i == text.size()) return false;
  return text[i] == '.' || (text[i] >= '0' && text[i] <= '9');
}

struct YamlSequenceWriter::State {
  YamlApi api{};
  yaml_emitter_t emitter{};
  base::Writer* out = nullptr;
  bool initialized = false;
  std::string repaired;  // a string's text with invalid UTF-8 replaced

  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() {
    if (initialized) api.emitter_delete(&emitter);
  }

  static int OnOutput(void* data, unsigned char* buffer, std::size_t size) {
    auto* out = static_cast<base::Writer*>(data);
    out->Write(std::string_view(reinterpret_cast<const char*>(buffer), size));
    return 1;
  }

  base::Status Failed() const {
    std::string problem = emitter.problem != nullptr ? emitter.problem : "unknown error";
    return base::Fail("yaml: " + problem);
  }

  // Emits an event that its initializer built (`made` false when it could not).
  base::Status Emit(yaml_event_t& event, int made) {
    if (!made) return base::Fail("yaml: cannot build an event (out of memory)");
    if (!api.emit(&emitter, &event)) return Failed();
    return base::Ok();
  }

  base::Status Scalar(std::string_view text, yaml_scalar_style_t style) {
    yaml_event_t event;
    auto make = [&](std::string_view bytes) {
      return api.scalar(&event, nullptr, nullptr,
                        reinterpret_cast<yaml_char_t*>(const_cast<char*>(bytes.data())),  // libyaml copies it
                        static_cast<int>(bytes.size()), 1, 1, style);
    };
    int made = make(text);
    // libyaml takes only valid UTF-8; values not from the decoder may
    // hold other bytes, written as U+FFFD like the JSON writers do.
    if (!made) {
      repaired = json::RepairUtf8(text);
      made = make(repaired);
    }
    return Emit(event, made);
  }

  base::Status String(std::string_view text) {
    if (NeedsEscapes(text)) return Scalar(text, YAML_DOUBLE_QUOTED_SCALAR_STYLE);
    return Scalar(text, YamlNeedsQuotes(text) ? YAML_SINGLE_QUOTED_SCALAR_STYLE : YAML_ANY_SCALAR_STYLE);
  }

  base::Status Value(const json::Value& value) {
    yaml_event_t event;
    switch (value.kind()) {
      case json::Value::Kind::kNull:
        return Scalar("null", YAML_PLAIN_SCALAR_STYLE);
      case json::Value::Kind::kBool:
        return Scalar(value.as_bool() ? "true" : "false", YAML_PLAIN_SCALAR_STYLE);
      case json::Value::Kind::kNumber:
        return Scalar(YamlNumber(value), YAML_PLAIN_SCALAR_STYLE);
      case json::Value::Kind::kString:
        return String(value.as_string());
      case json::Value::Kind::kArray:
        TESSARO_TRY(Emit(event, api.sequence_start(&event, nullptr, nullptr, 1, YAML_BLOCK_SEQUENCE_STYLE)));
        for (const json::Value& item : value.items()) TESSARO_TRY(Value(item));
        return Emit(event, api.sequence_end(&event));
      case json::Value::Kind::kObject:
        TESSARO_TRY(Emit(event, api.mapping_start(&event, nullptr, nullptr, 1, YAML_BLOCK_MAPPING_STYLE)));
        for (const json::Member& m : value.members()) {
          TESSARO_TRY(String(m.key()));
          TESSARO_TRY(Value(m.value()));
        }
        return Emit(event, api.mapping_end(&event));
    }
    return base::Ok();
  }

  // Starts the stream and its one document.
  base::Status Open(base::Writer& writer) {
    auto loaded = LoadYaml();
    if (!loaded) return base::Fail(loaded.error());
    api = *loaded;
    if (!api.emitter_initialize(&emitter)) return base::Fail("yaml: cannot start the emitter (out of memory)");
    initialized = true;
    out = &writer;
    api.set_output(&emitter, &State::OnOutput, out);
    api.set_unicode(&emitter, 1);
    // No folding of long lines: each scalar stays on one line.
    api.set_width(&emitter, -1);
    yaml_event_t event;
    TESSARO_TRY(Emit(event, api.stream_start(&event, YAML_UTF8_ENCODING)));
    return Emit(event, api.document_start(&event, nullptr, nullptr, nullptr, 1));
  }

  // Ends the document and the stream and writes what is left.
  base::Status Close() {
    yaml_event_t event;
    TESSARO_TRY(Emit(event, api.document_end(&event, 1)));
    TESSARO_TRY(Emit(event, api.stream_end(&event)));
    if (!api.flush(&emitter)) return Failed();
    return base::Ok();
  }
};

YamlSequenceWriter::YamlSequenceWriter(base::Writer& out) : out_(&out) {}
YamlSequenceWriter::~YamlSequenceWriter() = default;
YamlSequenceWriter::YamlSequenceWriter(YamlSequenceWriter&& other) noexcept = default;
YamlSequenceWriter& YamlSequenceWriter::operator=(YamlSequenceWriter&& other) noexcept = default;

base::Result<YamlSequenceWriter> YamlSequenceWriter::Start(base::Writer& out) {
  // Loaded now, so that a missing library stops the command before any
  // output, whichever writer the items take.
  auto loaded = LoadYaml();
  if (!loaded) return base::Fail(loaded.error());
  return YamlSequenceWriter(out);
}

base::Status YamlSequenceWriter::Item(const json::Value& item) {
  TESSARO_TRY(CheckWritable(item));
  TESSARO_TRY(FormatItems(std::span<const json::Value>(&item, 1), text_, true));
  out_->Write(text_);
  any_ = true;
  return base::Ok();
}

base::Status YamlSequenceWriter::Finish() {
  if (any_) return base::Ok();
  TESSARO_TRY(EmitItems({}, text_));
  out_->Write(text_);
  return base::Ok();
}

// The emitter writes the items as a sequence of just them, which is the
// same lines as in the whole list's sequence.
base::Status YamlSequenceWriter::EmitItems(std::span<const json::Value> items, std::string& text) {
  base::StringWriter out;
  State state;
  TESSARO_TRY(state.Open(out));
  yaml_event_t event;
  TESSARO_TRY(state.Emit(event, state.api.sequence_start(&event, nullptr, nullptr, 1, YAML_BLOCK_SEQUENCE_STYLE)));
  // The caller checked the items.
  for (const json::Value& item : items) TESSARO_TRY(state.Value(item));
  TESSARO_TRY(state.Emit(event, state.api.sequence_end(&event)));
  TESSARO_TRY(state.Close());
  text = out.text();
  return base::Ok();
}

base::Status YamlSequenceWriter::FormatItems(std::span<const json::Value> items, std::string& text,
                                             bool simple_writer) {
  if (!simple_writer || items.empty()) return EmitItems(items, text);
  // Item by item: one that our writer declines is written by the emitter,
  // as a list of just that item.
  text.clear();
  std::string declined;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::size_t mark = text.size();
    if (SimpleYaml(text).Items(items.subspan(i, 1))) continue;
    text.resize(mark);
    TESSARO_TRY(EmitItems(items.subspan(i, 1), declined));
    text += declined;
  }
  return base::Ok();
}

namespace {

// The batches of a long list (the pieces of one held as text): a second
// thread formats every other batch while this one formats the rest, and
// the texts are written strictly in order, so the output is the one
// emitter's text, in about half the time.
class YamlRuns final : public json::RunTask {
 public:
  using Format = base::Status (*)(std::span<const json::Value> items, std::string& text, bool simple_writer);

  YamlRuns(base::Writer& out, Format format, bool simple_writer)
      : out_(out), format_(format), simple_writer_(simple_writer) {}

  bool Prepare(std::size_t /*run*/, std::span<const json::Value> items, std::size_t slot) override {
    // A batch the emitter fails is formatted again by Direct, which
    // reports the failure.
    return format_(items, slots_[slot], simple_writer_).has_value();
  }
  base::Status Use(std::size_t /*run*/, std::size_t slot) override {
    out_.Write(slots_[slot]);
    return base::Ok();
  }
  base::Status Direct(std::size_t /*run*/, std::span<const json::Value> items) override {
    try {
      TESSARO_TRY(format_(items, own_, simple_writer_));
    } catch (const std::bad_alloc&) {
      return base::Fail("yaml: out of memory");
    }
    out_.Write(own_);
    return base::Ok();
  }

 private:
  base::Writer& out_;
  Format format_;
  bool simple_writer_;
  std::string slots_[2];
  std::string own_;
};

}  // namespace

base::Status YamlSequenceWriter::PrintInBatches(const json::Value& list, base::Writer& out, const YamlLayout& layout) {
  YamlRuns task(out, &FormatItems, layout.simple_writer);
  return json::RunInParallel(list, std::max<std::size_t>(layout.batch_items, 1), task);
}

base::Status printYAML(const json::Value& value, base::Writer& out, const YamlLayout& layout) {
  TESSARO_TRY(CheckWritable(value));
  // A list held as text is never empty, and goes a piece at a time.
  if (value.text_list() != nullptr || (value.is_array() && value.size() >= std::max<std::size_t>(layout.min_items, 1) &&
                                       value.size() > layout.batch_items)) {
    return YamlSequenceWriter::PrintInBatches(value, out, layout);
  }
  YamlSequenceWriter::State state;
  TESSARO_TRY(state.Open(out));
  TESSARO_TRY(state.Value(value));
  return state.Close();
}

base::Status printYAML(const json::Value& value, base::Writer& out, bool /*terminal*/) {
  // The emitter writes control characters as escapes inside double
  // quotes, so the text is as safe for a terminal as anywhere else.
  return printYAML(value, out, YamlLayout{});
}

base::Status printYAML(const json::Value& value, base::Writer& out) { return printYAML(value, out, false); }

}  // namespace output
