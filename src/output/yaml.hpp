// The YAML printer: YAML 1.2 in block style, written by libyaml's emitter
// (opened on first use, so only commands that print YAML load it); the
// items of long lists and of lists printed page by page are written by a
// writer of our own where it can lay them out exactly as the emitter does,
// which is most of them, in a fraction of the time. Keys
// keep their received order; a string that a YAML 1.1 or 1.2 reader would
// take for anything else (a boolean, null, a number, a timestamp) is
// quoted, and strings with line breaks or control characters are written
// double-quoted with escapes; numbers keep their JSON form; empty objects
// and arrays are written "{}" and "[]".
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "base/streams.hpp"
#include "json/value.hpp"

namespace output {

// How printYAML shares a list of at least `min_items` items with a second
// thread: batches of `batch_items` items, each written by an emitter of its
// own, the texts written in order. The text is the same for any layout.
struct YamlLayout {
  std::size_t min_items = 4096;
  std::size_t batch_items = 1024;
  // Items are written by a writer of our own that lays them out as the
  // emitter does, in a fraction of its time, and by the emitter where it
  // declines (false: the emitter writes every batch).
  bool simple_writer = true;
};

// printYAML with an explicit layout.
base::Status printYAML(const json::Value& value, base::Writer& out, const YamlLayout& layout);

// Writes one YAML document holding a block sequence, an item at a time, so
// that a list can be printed while its items arrive. The text is the same
// as printYAML's for the array of the same items; each item is written as
// soon as it is given.
class YamlSequenceWriter {
 public:
  // Loads libyaml, which writes the items our own writer declines.
  static base::Result<YamlSequenceWriter> Start(base::Writer& out);

  ~YamlSequenceWriter();
  YamlSequenceWriter(YamlSequenceWriter&& other) noexcept;
  YamlSequenceWriter& operator=(YamlSequenceWriter&& other) noexcept;
  YamlSequenceWriter(const YamlSequenceWriter&) = delete;
  YamlSequenceWriter& operator=(const YamlSequenceWriter&) = delete;

  base::Status Item(const json::Value& item);
  // Ends the sequence ("[]" when it had no items) and the document.
  base::Status Finish();

 private:
  friend base::Status printYAML(const json::Value& value, base::Writer& out, const YamlLayout& layout);
  // The text of some items of a list (checked already) as they stand in
  // its block sequence: by our own writer where it takes them, else by the
  // emitter.
  static base::Status FormatItems(std::span<const json::Value> items, std::string& text, bool simple_writer);
  // The same text, always by the emitter.
  static base::Status EmitItems(std::span<const json::Value> items, std::string& text);
  // A long list in batches (see YamlLayout), or a list held as text in
  // its pieces.
  static base::Status PrintInBatches(const json::Value& list, base::Writer& out, const YamlLayout& layout);
  struct State;
  explicit YamlSequenceWriter(base::Writer& out);

  base::Writer* out_;
  bool any_ = false;
  std::string text_;
};

// The text of `items` as they stand in a block sequence, written without
// the emitter: the same text as the emitter's. False (with `text`
// unspecified) when there are none, or one holds a key with a line break
// or longer than 128 bytes, text that is not UTF-8, or very deep nesting:
// the emitter must write those.
bool FormatSimpleYamlItems(std::span<const json::Value> items, std::string& text);

// True when `text`, written as a plain scalar, would read back as
// something other than that string in YAML 1.1 or 1.2: the empty string, a
// boolean or null word (in any letter case, including y/n/on/off and "~"),
// the merge key "<<" and the value key "=", or text starting like a number
// (an optional sign, then a digit or "."), which covers integers in any
// base, floats, .inf/.nan, sexagesimals and timestamps. The emitter quotes
// the other unsafe forms (indicators, spaces at either end, ": ", " #",
// line breaks and control characters) on its own.
bool YamlNeedsQuotes(std::string_view text);

}  // namespace output
