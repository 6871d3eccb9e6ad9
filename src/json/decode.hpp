// Decoding JSON text into a Value.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "json/value.hpp"

namespace json {

// Nesting deeper than this many arrays/objects is refused.
inline constexpr int kMaxDepth = 1000;

// Decodes one JSON value with optional white space around it. Anything after
// the value, malformed syntax or nesting deeper than kMaxDepth fails. Every
// number becomes the correctly rounded double, except those the double
// would change, which keep the text they arrived with and which the writers
// print as it is (Value::NumberLiteral): integers of 2^53 and more in
// magnitude, and numbers beyond the double range (1e400, 1e-400). Bytes
// that are not part of valid UTF-8 become U+FFFD. A repeated object key keeps its first position
// and its last value; members otherwise keep their received order.
base::Result<Value> Decode(std::string_view text);

// Same as Decode, for a buffer the decoded value may take over: on success
// the value's strings can point into the text instead of copies of it, and
// `text` is then left empty (or as it was); on failure it keeps its content.
// Saves a copy of large bodies and of most of their strings.
base::Result<Value> DecodeTaking(std::string& text);

// Why a text is not one JSON value: the parser's description of the fault
// and the byte offset from the start of the text where it stopped reading.
struct SyntaxError {
  std::string message;
  std::size_t offset = 0;
};

// Checks that `text` is exactly one JSON value with optional white space
// around it, as RFC 8259 has it: unlike Decode, bytes that are not valid
// UTF-8 are a fault too. Nesting deeper than kMaxDepth fails as in Decode.
// Returns nullopt for valid text.
std::optional<SyntaxError> CheckSyntax(std::string_view text);

// Root arrays of at least this many bytes are read a piece of about this
// size at a time, which keeps the parser's index of the text small: a
// piece and its index stay in the core's cache from the parser's first
// pass to its second, and a list held as text holds a piece or two
// decoded at a time.
inline constexpr std::size_t kPieceSize = 1 << 18;

// DecodeTaking with root arrays of at least `piece_size` bytes read in
// pieces of about that size; gives the same result as any other size.
base::Result<Value> DecodeTaking(std::string& text, std::size_t piece_size);

// A root array held as its text: where each piece of its elements starts.
// Piece i holds the elements from starts[i] up to the comma before
// starts[i + 1]; the last piece runs to the end of the text. Only the
// decoder makes these, from text it has read whole and found valid.
struct TextList {
  std::string_view text;
  std::vector<std::size_t> starts;
  std::size_t count = 0;  // elements in all
  // What a table of the list is made of, known without reading it again:
  // whether every element is an object or null, and the keys of the
  // objects in the order they first appear (a repeated key in one object
  // counted once, at its first place).
  bool objects = true;
  std::vector<std::string> keys;
};

// What StreamDecoder::Finish gives for a list longer than one piece.
enum class ListForm {
  kDecoded,  // every element decoded, as DecodeTaking gives it
  // The list held as its text (Value::text_list), its elements decoded a
  // piece at a time by whoever reads them (PieceDecoder, json::RunReader),
  // so that a long list is never held decoded all at once. The elements
  // are decoded while the text arrives all the same, to know the text is
  // valid, but each piece is dropped once read.
  kText,
};

// Told the elements of a list while a StreamDecoder reads it, for work
// that needs every element before anything is printed (a table's column
// widths): done as the list arrives, it spares the printer a read of the
// whole list. An object is told member by member, its members' values
// decoded but not the object itself; any other element is told whole.
// Everything told is valid during the call only; calls come on the thread
// that runs the decoder.
//
// An element is told and then kept (Keep): the kept elements are those of
// the list, each once, in order. An element told and not kept is dropped
// when the next one is told: one the cut of a piece went through, read
// again from the next piece, or an object whose reading failed part-way
// (whose EndObject then never comes).
class ListObserver {
 public:
  virtual ~ListObserver() = default;
  // An element that is an object: BeginObject, then for each member in
  // received order its key and its value (a repeated key is told at each
  // of its places, with each of its values), then EndObject.
  virtual void BeginObject() = 0;
  virtual void Key(std::string_view key) = 0;
  virtual void MemberValue(const Value& value) = 0;
  virtual void EndObject() = 0;
  // An element that is not an object.
  virtual void Element(const Value& element) = 0;
  // The element told last is the list's next element.
  virtual void Keep() = 0;
};

// Tells `observer` the element `item` (decoded) as a StreamDecoder tells
// it, without Keep.
void TellElement(const Value& item, ListObserver& observer);

// Decodes the elements of a list held as text, one piece at a time, in
// memory it reuses for the next piece.
class PieceDecoder {
 public:
  PieceDecoder();
  ~PieceDecoder();
  PieceDecoder(const PieceDecoder&) = delete;
  PieceDecoder& operator=(const PieceDecoder&) = delete;

  // The elements of piece `piece` of `list`: valid until the next Decode
  // or the decoder's end, and only while the list's text lives. Keys of
  // one piece share their key values (Member::key_identity) as in a
  // decoded document; across pieces they cannot be compared that way.
  // Fails only if the text is not what the decoder read (which cannot
  // happen for a TextList the decoder made).
  base::Result<std::span<const Value>> Decode(const TextList& list, std::size_t piece);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Every element of `list` decoded into `arena`, for a list held as text
// that is to be used whole after all; nullptr (with `count` 0) if the text
// is not what the decoder read.
Value* DecodeTextList(const TextList& list, Arena& arena, std::size_t& count);

// Decodes a root array while its text is still arriving, reading whole
// elements a piece at a time so that little is left to do once the last
// byte is in. The text must stay at one address and keep its bytes while
// it grows. Anything it cannot read the way Decode does (not a root array,
// invalid UTF-8, malformed JSON) makes it give up; the text is then left to
// the ordinary decoders, which have the final word.
class StreamDecoder {
 public:
  // With ListForm::kText and an `observer`, the elements are told to the
  // observer as they are read (the members of an object decoded one at a
  // time, the object itself never built): when Finish returns the list
  // held as text, the observer has kept each of its elements once, in
  // order (otherwise it may have kept some and is to be ignored). The
  // observer must outlive the decoder.
  explicit StreamDecoder(std::size_t piece_size = kPieceSize, ListForm form = ListForm::kDecoded,
                         ListObserver* observer = nullptr);
  ~StreamDecoder();
  StreamDecoder(const StreamDecoder&) = delete;
  StreamDecoder& operator=(const StreamDecoder&) = delete;

  // Reads at most one more piece of `text`, the text received so far.
  // Returns true when it read one (call again), false when it needs more
  // text than that or has given up.
  bool Advance(std::string_view text);

  // The text length at which Advance can read its next piece; the largest
  // size_t once it has given up.
  std::size_t wanted() const;

  // Reads the rest of `text`, which is now complete. Returns exactly what
  // DecodeTaking would return for it, when that is a value; its strings may
  // point into the text, which `owner` keeps alive for the value. With
  // ListForm::kText, a list longer than one piece comes back held as text
  // (the same value, read differently). Returns nullopt when it gave up or
  // decoding fails: decode the text as usual.
  std::optional<Value> Finish(std::string_view text, std::shared_ptr<const void> owner);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The elements of a root array as views of `text`, each as written (white
// space around it left out). Elements are only checked as far as finding
// their ends takes; the whole text must be one array. The text's capacity
// is grown for the parser's padding, its bytes are left as they are.
base::Result<std::vector<std::string_view>> ArrayElements(std::string& text);

// A value of the list Decoder::ReadList read, seen where the quick reading
// holds it rather than built: valid until the decoder reads again. It is
// the value decoding the list gives, read differently, except that an
// object shows its members as received, a repeated key at each of its
// places (the decoded object keeps the key once, at its first place, with
// its last value).
class ListValue {
 public:
  Value::Kind kind() const;
  bool is_object() const { return kind() == Value::Kind::kObject; }
  bool is_null() const { return kind() == Value::Kind::kNull; }
  bool as_bool() const;
  // A number's double, as Value::as_number gives it.
  double as_number() const;
  // For a number the decoded value keeps as its text (an integer of 2^53
  // or more in magnitude: Value::number_literal), that text, written into
  // `buffer`; else an empty view.
  std::string_view number_literal(char (&buffer)[24]) const;
  std::string_view as_string() const;
  // An array's elements, in order, appended to `out`.
  void AppendItems(std::vector<ListValue>& out) const;
  // An object's members (key and value) in received order, appended to `out`.
  void AppendMembers(std::vector<std::pair<std::string_view, ListValue>>& out) const;

 private:
  friend class Decoder;
  ListValue(const std::uint64_t* tape, const std::uint8_t* strings, std::size_t at)
      : tape_(tape), strings_(strings), at_(at) {}
  char type() const { return static_cast<char>(tape_[at_] >> 56); }

  const std::uint64_t* tape_;    // the parser's tape (simdjson's format)
  const std::uint8_t* strings_;  // its strings
  std::size_t at_;               // this value's word
};

// Decodes texts one after another with one parser, which keeps its memory
// from one text to the next: for many small texts, such as the pages of a
// list, setting up the parser's buffers anew costs as much as reading one.
// Each call gives exactly what the free function of its name gives.
class Decoder {
 public:
  Decoder();
  ~Decoder();
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  base::Result<Value> DecodeTaking(std::string& text);
  base::Result<Value> Decode(std::string_view text);
  base::Result<std::vector<std::string_view>> ArrayElements(std::string& text);

  // A quick reading of a root array for its indented JSON form, without
  // building its value: true when `text` is a root array that DecodeTaking
  // decodes and whose elements the quick form below writes exactly as the
  // decoded value's; false for anything else (decode it as usual then),
  // which includes texts with a number whose form the quick reading cannot
  // tell apart ("-0", "1e-400"), and bytes that are not UTF-8. The reading
  // holds until the next call of any other method; it reads `text` in
  // place, whose capacity may grow (its bytes stay as they are).
  bool ReadList(std::string& text);
  // The number of elements of the list read.
  std::size_t ListSize() const;
  // The "id" of element `at` of the list read, when it is an object whose
  // "id" (its last, when repeated) is a string.
  std::optional<std::string> ListID(std::size_t at) const;
  // The elements of the list read, seen in place.
  std::span<const ListValue> ListElements();
  // Appends the first `count` elements of the list read as
  // json::WriteIndentedElements writes them once decoded ("\n  A,\n  B").
  void AppendIndentedElements(std::size_t count, std::string& out);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Replaces every byte that is not part of a well-formed UTF-8 sequence with
// U+FFFD (one replacement per byte).
std::string RepairUtf8(std::string_view text);

}  // namespace json
