#include "json/write.hpp"

#include "base/text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "base/checks.hpp"
#include "json/decode.hpp"
#include "json/runs.hpp"

namespace json {

std::string NumberText(double d) {
  if (d == 0) return std::signbit(d) ? "-0" : "0";
  const double magnitude = std::fabs(d);
  // Whole numbers below 2^53 are the common case (amounts, counts, times);
  // their shortest round-trip digits are exactly their integer digits.
  if (magnitude < 9007199254740992.0 && d == std::trunc(d)) {
    char buf[24];
    auto result = std::to_chars(buf, buf + sizeof buf, static_cast<std::int64_t>(d));
    return std::string(buf, result.ptr);
  }
  const Decimal decimal = ShortestDecimal(d);
  if (magnitude < 1e-6 || magnitude >= 1e21) {
    std::string text = ExponentNotation(decimal);
    // "e-07" is written "e-7"; positive exponents keep two digits.
    const std::size_t n = text.size();
    if (n >= 4 && text[n - 4] == 'e' && text[n - 3] == '-' && text[n - 2] == '0') {
      text.erase(n - 2, 1);
    }
    return text;
  }
  return FixedNotation(decimal);
}

namespace {

// Characters below 0x80 that need an escape in a JSON string.
constexpr bool NeedsEscape(unsigned char c) {
  return c < 0x20 || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&';
}

struct EscapeTable {
  bool needs[256] = {};
  constexpr EscapeTable() {
    for (int c = 0; c < 256; ++c) needs[c] = c >= 0x80 || NeedsEscape(static_cast<unsigned char>(c));
  }
};
constexpr EscapeTable kEscape;

void AppendEscape(unsigned char c, std::string& out) {
  switch (c) {
    case '"':
      out.append("\\\"");
      return;
    case '\\':
      out.append("\\\\");
      return;
    case '\b':
      out.append("\\b");
      return;
    case '\f':
      out.append("\\f");
      return;
    case '\n':
      out.append("\\n");
      return;
    case '\r':
      out.append("\\r");
      return;
    case '\t':
      out.append("\\t");
      return;
    default: {
      static constexpr char kHex[] = "0123456789abcdef";
      const char code[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      out.append(code, sizeof code);
    }
  }
}

// Output buffered in a string and handed to the Writer in large pieces.
class Sink {
 public:
  explicit Sink(base::Writer& out) : out_(&out), chunk_(kChunk) { buffer_.reserve(kChunk + 1024); }
  // Collects everything in the buffer, up to about `limit` bytes: past
  // that, the text is dropped and overflowed() is set.
  explicit Sink(std::size_t limit) : out_(nullptr), chunk_(limit) {}
  ~Sink() { Drain(); }
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;

  std::string& buffer() { return buffer_; }
  void MaybeDrain() {
    if (buffer_.size() >= chunk_) Drain();
  }
  void Drain() {
    if (out_ == nullptr) {
      if (buffer_.size() < chunk_) return;
      overflowed_ = true;
    } else if (!buffer_.empty()) {
      out_->Write(buffer_);
    }
    buffer_.clear();
  }
  bool overflowed() const { return overflowed_; }
  // Starts collecting anew (keeps the buffer's memory).
  void Reset() {
    buffer_.clear();
    overflowed_ = false;
  }

 private:
  static constexpr std::size_t kChunk = 64 * 1024;
  base::Writer* out_;
  std::size_t chunk_;
  std::string buffer_;
  bool overflowed_ = false;
};

class JsonWriter {
 public:
  JsonWriter(Sink& sink, bool indent) : sink_(sink), indent_(indent) {}

  void Write(const Value& value, int depth) {
    std::string& out = sink_.buffer();
    switch (value.kind()) {
      case Value::Kind::kNull:
        out.append("null");
        break;
      case Value::Kind::kBool:
        out.append(value.as_bool() ? "true" : "false");
        break;
      case Value::Kind::kNumber:
        if (const std::string_view literal = value.number_literal(); !literal.empty()) {
          out.append(literal);
        } else {
          AppendNumber(value.as_number(), out);
        }
        break;
      case Value::Kind::kString:
        AppendQuoted(value.as_string(), out);
        break;
      case Value::Kind::kArray:
        WriteArray(value, depth);
        break;
      case Value::Kind::kObject:
        WriteObject(value, depth);
        break;
    }
    sink_.MaybeDrain();
  }

  // Elements of a root array, each after its separator; `after_others`
  // when elements before them were written already.
  void WriteItems(std::span<const Value> items, bool after_others) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i || after_others) sink_.buffer().push_back(',');
      Break(1);
      Write(items[i], 1);
    }
  }

 private:
  static void AppendNumber(double d, std::string& out) {
    if (!std::isfinite(d)) {
      out.append("null");
      return;
    }
    out.append(NumberText(d));
  }

  void Break(int depth) {
    if (!indent_) return;
    std::string& out = sink_.buffer();
    out.push_back('\n');
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
  }

  void WriteArray(const Value& value, int depth) {
    auto items = value.items();
    if (items.empty()) {
      sink_.buffer().append("[]");
      return;
    }
    sink_.buffer().push_back('[');
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i) sink_.buffer().push_back(',');
      Break(depth + 1);
      Write(items[i], depth + 1);
    }
    Break(depth);
    sink_.buffer().push_back(']');
  }

  void WriteObject(const Value& value, int depth) {
    auto members = value.members();
    if (members.empty()) {
      sink_.buffer().append("{}");
      return;
    }
    // The entry is pinned while this object is written, so that nested
    // objects neither replace nor move it.
    KeyList& keys = Keys(members);
    ++keys.pins;
    sink_.buffer().push_back('{');
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (i) sink_.buffer().push_back(',');
      Break(depth + 1);
      sink_.buffer().append(keys.quoted, keys.quoted_at[i], keys.quoted_at[i + 1] - keys.quoted_at[i]);
      Write(members[keys.order[i]].value(), depth + 1);
    }
    --keys.pins;
    Break(depth);
    sink_.buffer().push_back('}');
  }

  // The members' positions in key-byte order, and the keys written out in
  // that order. Objects of a list usually share their keys (decoded
  // documents share the key values themselves), so the last few key lists
  // are kept and reused when the same keys come again in the same order.
  // Key values stay alive and in place while one value is written, so
  // equal addresses mean equal keys.
  struct KeyList {
    std::vector<const void*> keys;
    std::vector<std::uint32_t> order;
    std::string quoted;                  // each key quoted, then ": " (":" compact)
    std::vector<std::size_t> quoted_at;  // where each key starts in `quoted`, and the end
    int pins = 0;                        // objects being written with this list
  };

  KeyList& Keys(std::span<const Member> members) {
    for (const std::unique_ptr<KeyList>& entry : lists_) {
      if (entry->keys.size() != members.size()) continue;
      std::size_t i = 0;
      while (i < members.size() && entry->keys[i] == members[i].key_identity()) ++i;
      if (i == members.size()) return *entry;
    }
    // A list not in use is replaced, in turn; when every one is in use
    // (objects nested in objects with other keys), one more is kept, which
    // the depth limit of decoded values bounds.
    KeyList* entry = nullptr;
    if (lists_.size() >= kKeyLists) {
      for (std::size_t tried = 0; tried < lists_.size() && entry == nullptr; ++tried) {
        KeyList& candidate = *lists_[next_list_];
        next_list_ = (next_list_ + 1) % lists_.size();
        if (candidate.pins == 0) entry = &candidate;
      }
    }
    if (entry == nullptr) entry = lists_.emplace_back(std::make_unique<KeyList>()).get();
    entry->keys.clear();
    entry->order.clear();
    for (std::uint32_t i = 0; i < members.size(); ++i) {
      entry->keys.push_back(members[i].key_identity());
      entry->order.push_back(i);
    }
    std::sort(entry->order.begin(), entry->order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return members[a].key() < members[b].key(); });
    entry->quoted.clear();
    entry->quoted_at.assign(1, 0);
    for (std::uint32_t i : entry->order) {
      AppendQuoted(members[i].key(), entry->quoted);
      entry->quoted.append(indent_ ? ": " : ":");
      entry->quoted_at.push_back(entry->quoted.size());
    }
    return *entry;
  }

  static constexpr std::size_t kKeyLists = 8;

  Sink& sink_;
  bool indent_;
  std::vector<std::unique_ptr<KeyList>> lists_;  // entries stay in place as it grows
  std::size_t next_list_ = 0;
};

}  // namespace

void AppendQuoted(std::string_view text, std::string& out) {
  out.push_back('"');
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    std::size_t run = i;
    while (run < n && !kEscape.needs[static_cast<unsigned char>(text[run])]) ++run;
    out.append(text.data() + i, run - i);
    i = run;
    if (i >= n) break;
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      AppendEscape(c, out);
      ++i;
      continue;
    }
    const std::size_t length = base::Utf8SequenceLength(text.substr(i));
    if (length == 0) {
      out.append("\\ufffd");
      ++i;
    } else if (length == 3 && c == 0xE2 && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xA8) {
      // U+2028 and U+2029 end lines in JavaScript.
      out.append(static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029");
      i += 3;
    } else {
      out.append(text.data() + i, length);
      i += length;
    }
  }
  out.push_back('"');
}

void WriteCompact(const Value& value, base::Writer& out) {
  Sink sink(out);
  if (value.text_list() == nullptr) {
    JsonWriter(sink, false).Write(value, 0);
    return;
  }
  // A list held as text, a piece at a time; a writer per piece, as the
  // key values it remembers are those of one piece.
  RunReader reader(value);
  sink.buffer().push_back('[');
  for (std::size_t run = 0; run < reader.runs(); ++run) {
    auto items = reader.Read(run);
    TESSARO_ASSERT(items.has_value());  // the decoder read this text before
    if (!items) return;
    JsonWriter(sink, false).WriteItems(*items, run > 0);
  }
  sink.buffer().push_back(']');
}

namespace {

// The indented form of a long root array, a run of elements at a time:
// the helper thread formats its runs into a slot (up to a limit, past
// which the writing thread formats the run again and streams it), the
// writing thread streams the others. A writer per run, as the key values
// it remembers are those of one run.
class IndentedRuns final : public RunTask {
 public:
  IndentedRuns(Sink& sink, base::Writer& out, std::size_t limit) : sink_(sink), out_(out) {
    for (std::unique_ptr<Sink>& slot : slots_) slot = std::make_unique<Sink>(limit);
  }

  bool Prepare(std::size_t run, std::span<const Value> items, std::size_t slot) override {
    Sink& text = *slots_[slot];
    text.Reset();
    JsonWriter(text, true).WriteItems(items, run > 0);
    return !text.overflowed();
  }
  base::Status Use(std::size_t /*run*/, std::size_t slot) override {
    sink_.Drain();
    out_.Write(slots_[slot]->buffer());
    return base::Ok();
  }
  base::Status Direct(std::size_t run, std::span<const Value> items) override {
    JsonWriter(sink_, true).WriteItems(items, run > 0);
    return base::Ok();
  }

 private:
  Sink& sink_;
  base::Writer& out_;
  std::unique_ptr<Sink> slots_[2];
};

}  // namespace

void WriteIndented(const Value& value, base::Writer& out) { WriteIndented(value, out, ParallelLayout{}); }

void WriteIndented(const Value& value, base::Writer& out, const ParallelLayout& layout) {
  Sink sink(out);
  const std::size_t count = value.is_array() ? value.size() : 0;
  const std::size_t batch = std::max<std::size_t>(layout.batch_items, 1);
  if (value.text_list() == nullptr && (count < layout.min_items || count <= batch)) {
    JsonWriter(sink, true).Write(value, 0);
    return;
  }
  // A long list, or one held as text (never empty).
  IndentedRuns task(sink, out, layout.max_batch_bytes);
  sink.buffer().push_back('[');
  const base::Status written = RunInParallel(value, batch, task);
  TESSARO_ASSERT(written.has_value());  // only reading the text again could fail, and it read before
  if (!written) return;
  sink.buffer().append("\n]");
}

std::string CompactString(const Value& value) {
  base::StringWriter out;
  WriteCompact(value, out);
  return out.text();
}

void WriteIndentedElements(std::span<const Value> items, base::Writer& out) {
  Sink sink(out);
  JsonWriter(sink, true).WriteItems(items, false);
}

std::string IndentedString(const Value& value) {
  base::StringWriter out;
  WriteIndented(value, out);
  return out.text();
}

}  // namespace json
