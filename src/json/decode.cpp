#include "json/decode.hpp"

#include "base/text.hpp"
#include "json/arena.hpp"
#include "json/write.hpp"

#include <simdjson.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace json {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// JSON's white space.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The JSON number (RFC 8259's grammar) at the start of `token`, when only
// white space follows it there; else an empty view.
std::string_view NumberAt(std::string_view token) {
  std::size_t n = 0;
  const std::size_t size = token.size();
  if (n < size && token[n] == '-') ++n;
  if (n < size && token[n] == '0') {
    ++n;
  } else if (n < size && IsDigit(token[n])) {
    while (n < size && IsDigit(token[n])) ++n;
  } else {
    return {};
  }
  if (n < size && token[n] == '.') {
    if (++n >= size || !IsDigit(token[n])) return {};
    while (n < size && IsDigit(token[n])) ++n;
  }
  if (n < size && (token[n] == 'e' || token[n] == 'E')) {
    ++n;
    if (n < size && (token[n] == '+' || token[n] == '-')) ++n;
    if (n >= size || !IsDigit(token[n])) return {};
    while (n < size && IsDigit(token[n])) ++n;
  }
  for (std::size_t rest = n; rest < size; ++rest) {
    if (!IsSpace(token[rest])) return {};
  }
  return token.substr(0, n);
}

// The text of a number token that its double `d` would change, or an
// empty view: an integer of 2^53 or more in magnitude (doubles there skip
// integers, and their shortest digits end in zeros where the token's did
// not), or a number with digits other than 0 that is too small for any
// double. Such numbers keep the text they arrived with; every other one is
// its double. The parser has checked the token's syntax.
std::string_view LiteralText(std::string_view token, double d) {
  const double magnitude = std::fabs(d);
  // Most numbers leave at the first test.
  if (magnitude < 9007199254740992.0 && magnitude != 0) return {};
  std::size_t n = !token.empty() && token[0] == '-' ? 1 : 0;
  bool nonzero = false;
  while (n < token.size() && IsDigit(token[n])) nonzero |= token[n++] != '0';
  const bool integer = n == token.size() || (token[n] != '.' && token[n] != 'e' && token[n] != 'E');
  if (magnitude != 0) return integer ? token.substr(0, n) : std::string_view();
  // Zero: a token such as "1e-400" or "0.0000...1e-300" underflowed.
  while (!nonzero && n < token.size() && token[n] != 'e' && token[n] != 'E') {
    nonzero = token[n] >= '1' && token[n] <= '9';
    ++n;
  }
  return nonzero ? NumberAt(token) : std::string_view();
}

// The text of a number token the parser would not give a double for, when
// that is because the number lies beyond the double range (1e400): its
// syntax is right and no double is that large. Else an empty view.
std::string_view OutOfRangeText(std::string_view token) {
  const std::string_view number = NumberAt(token);
  if (number.empty()) return {};
  double d = 0;
  const auto read = std::from_chars(number.data(), number.data() + number.size(), d);
  return read.ec == std::errc::result_out_of_range ? number : std::string_view();
}

}  // namespace

std::string RepairUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t run = i;
    while (run < text.size() && static_cast<unsigned char>(text[run]) < 0x80) ++run;
    out.append(text.substr(i, run - i));
    i = run;
    if (i >= text.size()) break;
    std::size_t n = base::Utf8SequenceLength(text.substr(i));
    if (n == 0) {
      out.append("\xEF\xBF\xBD");
      i += 1;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

namespace {

namespace od = simdjson::ondemand;

std::string Describe(simdjson::error_code code) {
  return std::string("invalid JSON: ") + simdjson::error_message(code);
}

// The content of a string whose closing quote is at `close`, read straight
// from the input, when it holds no escapes: most strings need no
// unescaping, and taking them from the input spares the parser's string
// buffer. A null view when it has a backslash (the parser must unescape
// it). The input was checked as a whole before (UTF-8, control
// characters, quote pairing).
std::string_view PlainBetween(const char* open, const char* close) {
  const char* p = open + 1;
  // Most strings are short: eight bytes at a time, a word holding a
  // backslash has a zero byte once xor-ed with eight of them.
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  for (; close - p >= 8; p += 8) {
    std::uint64_t bytes = 0;
    std::memcpy(&bytes, p, sizeof bytes);
    bytes ^= kOnes * '\\';
    if (((bytes - kOnes) & ~bytes & kHigh) != 0) return {};
  }
  for (; p < close; ++p) {
    if (*p == '\\') return {};
  }
  return {open + 1, static_cast<std::size_t>(close - open - 1)};
}

// PlainBetween for a string value, from its token as the parser gives it:
// the opening quote up to the next structural character, so the closing
// quote is its last character but white space.
std::string_view PlainString(std::string_view token) {
  std::size_t end = token.size();
  while (end > 1 && IsSpace(token[end - 1])) --end;
  if (end < 2 || token[end - 1] != '"') return {};
  return PlainBetween(token.data(), token.data() + end - 1);
}

// PlainBetween for a key whose opening quote is at `open` and whose
// value's text starts at `value`: the key ends where the colon before the
// value and the white space around it begin.
std::string_view PlainKey(const char* open, const char* value) {
  const char* close = value - 1;
  while (close > open && IsSpace(*close)) --close;
  if (close <= open || *close != ':') return {};
  --close;
  while (close > open && IsSpace(*close)) --close;
  if (close <= open || *close != '"') return {};
  return PlainBetween(open, close);
}

simdjson::error_code TokenOf(od::value& element, std::string_view& token) {
  token = element.raw_json_token();
  return simdjson::SUCCESS;
}
simdjson::error_code TokenOf(od::document& doc, std::string_view& token) { return doc.raw_json_token().get(token); }

// One scalar, read alike from a value inside a container and from a
// document that is only that scalar (simdjson reads such a document through
// the document itself, not as a value). `read_string(out)` reads a string;
// `literal(text)` makes a number kept as its text (LiteralText,
// OutOfRangeText).
template <typename Element, typename ReadString, typename MakeLiteral>
simdjson::error_code ReadScalar(Element& element, od::json_type type, Value& out, ReadString&& read_string,
                                MakeLiteral&& literal) {
  switch (type) {
    case od::json_type::number: {
      std::string_view token;
      if (auto err = TokenOf(element, token)) return err;
      double d = 0;
      if (auto err = element.get_double().get(d)) {
        const std::string_view beyond = OutOfRangeText(token);
        if (beyond.empty()) return err;
        out = literal(beyond);
        return simdjson::SUCCESS;
      }
      const std::string_view text = LiteralText(token, d);
      out = text.empty() ? Value::Number(d) : literal(text);
      return simdjson::SUCCESS;
    }
    case od::json_type::string:
      return read_string(out);
    case od::json_type::boolean: {
      bool b = false;
      if (auto err = element.get_bool().get(b)) return err;
      out = Value::Bool(b);
      return simdjson::SUCCESS;
    }
    case od::json_type::null: {
      bool is_null = false;
      if (auto err = element.is_null().get(is_null)) return err;
      if (!is_null) return simdjson::N_ATOM_ERROR;
      out = Value();
      return simdjson::SUCCESS;
    }
    default:
      return simdjson::TAPE_ERROR;
  }
}

// The keys of a list's objects, in the order they first appear, and
// whether every element is an object or null: gathered while the list is
// read, element after element, so that a table of it knows its columns
// without reading it again (TextList::keys). An element may be told again
// (a piece read anew from it): the outline stays the same.
class KeyOutline {
 public:
  // An object's keys, one at a time between BeginObject and EndObject; an
  // object that is not ended (it failed part-way) counts for nothing.
  void BeginObject() {
    count_ = 0;
    same_ = true;
    current_.clear();
  }
  void Key(std::string_view key) {
    // Elements of a list mostly have the keys of the one before: those
    // are only compared, not kept again.
    if (same_ && count_ < previous_.size() && previous_[count_] == key) {
      ++count_;
      return;
    }
    if (same_) {
      current_.assign(previous_.begin(), previous_.begin() + static_cast<std::ptrdiff_t>(count_));
      same_ = false;
    }
    current_.emplace_back(key);
    ++count_;
  }
  void EndObject() {
    if (same_) {  // the keys of the object before, or the first of them
      previous_.resize(count_);
      return;
    }
    for (const std::string& key : current_) {
      if (known_.insert(key).second) keys_.push_back(key);
    }
    std::swap(current_, previous_);
  }
  // An element that is neither an object nor null.
  void NotAnObject() { objects_ = false; }

  // Every element of `items` (built ones), told in order.
  void Elements(std::span<const Value> items) {
    for (const Value& item : items) {
      if (!item.is_object()) {
        if (!item.is_null()) NotAnObject();
        continue;
      }
      BeginObject();
      for (const Member& member : item.members()) Key(member.key());
      EndObject();
    }
  }

  bool objects() const { return objects_; }
  std::vector<std::string> TakeKeys() { return std::move(keys_); }

 private:
  bool objects_ = true;
  std::vector<std::string> keys_;
  std::unordered_set<std::string> known_;
  std::vector<std::string> previous_;  // the keys of the object read last
  // The object being read: its first count_ keys are those of the one
  // before while same_, else they are current_.
  std::vector<std::string> current_;
  std::size_t count_ = 0;
  bool same_ = true;
};

// Builds Values from the on-demand parser. Children are collected on two
// shared scratch stacks and moved into exactly sized storage in the arena
// when their container closes; strings are copied into the arena as well.
class Builder {
 public:
  // Powers of two, so that a slot is a mask away from the hash.
  static constexpr std::size_t kKeySlots = 4096;
  static constexpr std::size_t kSmallKeySlots = 256;

  // Strings without escapes are copied into the arena, unless BorrowFrom
  // says where they can be pointed at instead. `key_slots`: the size of the
  // table of shared keys (see Key); a small text needs only a small one,
  // and a small one is quick to set up.
  explicit Builder(Arena& arena, std::size_t key_slots = kKeySlots)
      : arena_(arena), keys_(key_slots), last_object_(key_slots) {}

  // Strings found at p in the text parsed now are at p + shift in `body`.
  void BorrowFrom(std::ptrdiff_t shift) {
    borrow_ = true;
    shift_ = shift;
  }

  // A string from the text being parsed (`borrowable`: it lies in that
  // text rather than in the parser's buffer).
  Value Text(std::string_view s, bool borrowable) {
    if (borrowable && borrow_) return Value::BorrowedText({s.data() + shift_, s.size()});
    return Value::ArenaString(s, arena_);
  }

  // A number's text from the text being parsed, where the tree keeps it:
  // in the body when borrowing, else in the arena.
  std::string_view LiteralCopy(std::string_view s) {
    if (borrow_) return {s.data() + shift_, s.size()};
    return arena_.CopyString(s);
  }

  // The key `s` as a value in the arena, shared with earlier members of the
  // same key: lists repeat the same few keys in every element, and a
  // shared key keeps each member at one pointer plus its value. A small
  // table remembers the keys seen last.
  // `slot` is set to the key's place in that table, which depends on its
  // text alone.
  const Value* Key(std::string_view s, bool borrowable, std::uint32_t& slot) {
    std::size_t h = s.size();
    if (!s.empty()) {
      h = h * 131 + static_cast<unsigned char>(s.front());
      h = h * 131 + static_cast<unsigned char>(s[s.size() / 2]);
      h = h * 131 + static_cast<unsigned char>(s.back());
    }
    slot = static_cast<std::uint32_t>(h & (keys_.size() - 1));
    const Value*& known = keys_[slot];
    if (known != nullptr && known->as_string() == s) return known;
    auto* key = static_cast<Value*>(arena_.Allocate(sizeof(Value), alignof(Value)));
    new (key) Value(Text(s, borrowable));
    known = key;
    return key;
  }

  // Forgets everything built, before the arena is reset for the next
  // piece: the scratch stacks and the shared keys, which live there.
  void Forget() {
    TruncateScratch(0);
    std::fill(keys_.begin(), keys_.end(), nullptr);
  }

  // Drops scratch entries left by a build that failed part-way.
  void TruncateScratch(std::size_t items) {
    items_.resize(items);
    members_.clear();
    slots_.clear();
  }
  std::vector<Value>& items() { return items_; }

  // What Build makes of an element.
  enum class Mode {
    kBuild,  // its value
    // Nothing (`out` is left as it is), but the element is read just as
    // far and to the same end: to know it valid. The elements of the root
    // array (depth 1) are told to the outline and the observer, when
    // there are; for the observer, the values of an object's members are
    // built (into the arena) and any other element whole.
    kCheck,
  };

  void SetOutline(KeyOutline* outline) { outline_ = outline; }
  void SetObserver(ListObserver* observer) { observer_ = observer; }

  // Recursion runs through Build, BuildArray and BuildObject only; scalars
  // are read in a separate frame so the recursive frames stay small (deep
  // documents must not exhaust the stack, also under sanitizers).
  template <Mode Doing = Mode::kBuild>
  simdjson::error_code Build(od::value element, Value& out, int depth) {
    od::json_type type;
    if (auto err = element.type().get(type)) return err;
    if (Doing == Mode::kCheck && depth == 1 && type != od::json_type::object) {
      if (outline_ != nullptr && type != od::json_type::null) outline_->NotAnObject();
      if (observer_ != nullptr) {
        Value element_value;
        if (auto err = Build(element, element_value, depth)) return err;
        observer_->Element(element_value);
        return simdjson::SUCCESS;
      }
    }
    if (type == od::json_type::array) return BuildArray<Doing>(element, out, depth);
    if (type == od::json_type::object) return BuildObject<Doing>(element, out, depth);
    return BuildScalar<Doing>(element, type, out);
  }

  template <Mode Doing>
  [[gnu::noinline]] simdjson::error_code BuildScalar(od::value& element, od::json_type type, Value& out) {
    constexpr bool kBuild = Doing != Mode::kCheck;
    auto read_string = [&](Value& string_out) -> simdjson::error_code {
      std::string_view s = PlainString(element.raw_json_token());
      const bool plain = s.data() != nullptr;
      if (!plain) {
        if (auto err = element.get_string().get(s)) return err;
      }
      if constexpr (kBuild) string_out = Text(s, plain);
      return simdjson::SUCCESS;
    };
    auto literal = [&](std::string_view text) {
      if constexpr (kBuild) return Value::BorrowedNumberLiteral(LiteralCopy(text));
      return Value();
    };
    if constexpr (kBuild) return ReadScalar(element, type, out, read_string, literal);
    Value ignored;
    return ReadScalar(element, type, ignored, read_string, literal);
  }

  template <Mode Doing>
  [[gnu::noinline]] simdjson::error_code BuildArray(od::value& container, Value& out, int depth) {
    constexpr bool kBuild = Doing != Mode::kCheck;
    if (depth >= kMaxDepth) return simdjson::DEPTH_ERROR;
    od::array array;
    if (auto err = container.get_array().get(array)) return err;
    const std::size_t base = items_.size();
    for (auto child : array) {
      od::value element;
      if (auto err = child.get(element)) return err;
      Value item;
      if (auto err = Build<Doing>(element, item, depth + 1)) return err;
      if constexpr (kBuild) items_.push_back(std::move(item));
    }
    if constexpr (kBuild) {
      const std::size_t count = items_.size() - base;
      Value* storage = nullptr;
      if (count) {
        storage = static_cast<Value*>(arena_.Allocate(count * sizeof(Value), alignof(Value)));
        for (std::size_t i = 0; i < count; ++i) new (storage + i) Value(std::move(items_[base + i]));
      }
      items_.resize(base);
      out = Value::BorrowedArray(storage, count);
    }
    return simdjson::SUCCESS;
  }

  template <Mode Doing>
  [[gnu::noinline]] simdjson::error_code BuildObject(od::value& container, Value& out, int depth) {
    constexpr bool kBuild = Doing != Mode::kCheck;
    if (depth >= kMaxDepth) return simdjson::DEPTH_ERROR;
    od::object object;
    if (auto err = container.get_object().get(object)) return err;
    KeyOutline* outline = Doing == Mode::kCheck && depth == 1 ? outline_ : nullptr;
    ListObserver* observer = Doing == Mode::kCheck && depth == 1 ? observer_ : nullptr;
    if (outline != nullptr) outline->BeginObject();
    if (observer != nullptr) observer->BeginObject();
    const std::size_t base = members_.size();
    for (auto child : object) {  // NOLINT
      od::field field;
      if (auto err = std::move(child).get(field)) return err;
      std::string_view key = PlainKey(field.key().raw() - 1, field.value().raw_json_token().data());
      const bool plain = key.data() != nullptr;
      if (!plain) {
        if (auto err = field.unescaped_key().get(key)) return err;
      }
      if constexpr (Doing == Mode::kCheck) {
        // An unescaped key lives in the parser's buffer until the next
        // string is read, so it is told before the value is read.
        if (outline != nullptr) outline->Key(key);
        if (observer != nullptr) {
          observer->Key(key);
          Value member_value;
          if (auto err = Build(field.value(), member_value, depth + 1)) return err;
          observer->MemberValue(member_value);
        } else {
          Value ignored;
          if (auto err = Build<Mode::kCheck>(field.value(), ignored, depth + 1)) return err;
        }
      } else {
        // Copied before the value is built, for the same reason.
        std::uint32_t slot = 0;
        Member member = Member::SharingKey(Key(key, plain, slot), Value());
        if (auto err = Build(field.value(), member.value(), depth + 1)) return err;
        members_.push_back(std::move(member));
        slots_.push_back(slot);
      }
    }
    if (outline != nullptr) outline->EndObject();
    if (observer != nullptr) observer->EndObject();
    if constexpr (kBuild) {
      const std::size_t count = Deduplicate(base);
      Member* storage = nullptr;
      if (count) {
        storage = static_cast<Member*>(arena_.Allocate(count * sizeof(Member), alignof(Member)));
        for (std::size_t i = 0; i < count; ++i) new (storage + i) Member(std::move(members_[base + i]));
      }
      members_.resize(base);
      slots_.resize(base);
      out = Value::BorrowedObject(storage, count);
    }
    return simdjson::SUCCESS;
  }

 private:
  // Folds repeated keys among members_[base..]: the first occurrence keeps
  // its place and takes the last value. Returns the number of members left
  // (compacted at the front of the range).
  std::size_t Deduplicate(std::size_t base) {
    const std::size_t count = members_.size() - base;
    if (count < 2) return count;
    Member* first = members_.data() + base;
    std::size_t kept = 0;
    // Equal keys share a table slot, so keys in distinct slots are all
    // different: the usual case, told without comparing any text. Each
    // slot remembers the object that used it last.
    if (++object_ == 0) {
      std::fill(last_object_.begin(), last_object_.end(), 0);
      object_ = 1;
    }
    bool shared = false;
    for (std::size_t i = 0; i < count; ++i) {
      std::uint32_t& last = last_object_[slots_[base + i]];
      shared = shared || last == object_;
      last = object_;
    }
    if (!shared) return count;
    if (count <= 16) {
      for (std::size_t i = 0; i < count; ++i) {
        std::size_t j = 0;
        while (j < kept && first[j].key() != first[i].key()) ++j;
        if (j < kept) {
          first[j].value() = std::move(first[i].value());
        } else if (j != i) {
          first[kept++] = std::move(first[i]);
        } else {
          ++kept;
        }
      }
      return kept;
    }
    // Large objects: a hash index keeps this linear. Keys are copied out
    // because members move while compacting.
    std::unordered_map<std::string, std::size_t> index;
    index.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      auto [it, inserted] = index.emplace(std::string(first[i].key()), kept);
      if (!inserted) {
        first[it->second].value() = std::move(first[i].value());
      } else {
        if (kept != i) first[kept] = std::move(first[i]);
        ++kept;
      }
    }
    return kept;
  }

  Arena& arena_;
  bool borrow_ = false;
  std::ptrdiff_t shift_ = 0;
  std::vector<const Value*> keys_;
  std::vector<std::uint32_t> last_object_;  // per key slot: the object that used it last
  std::uint32_t object_ = 0;                // numbers the objects Deduplicate sees
  std::vector<Value> items_;
  std::vector<Member> members_;
  std::vector<std::uint32_t> slots_;  // the key table slot of each of members_
  KeyOutline* outline_ = nullptr;
  ListObserver* observer_ = nullptr;
};

// Where a decode reads from: `text` (padded by SIMDJSON_PADDING readable
// bytes) and, when `keep` is set, the string that holds it, which the
// decoded tree takes over so that its strings can point into it.
struct Source {
  std::string_view text;
  std::string* keep = nullptr;
};

simdjson::error_code ReadTree(od::document& doc, Builder& builder, Value& tree) {
  od::value root;
  if (auto err = doc.get_value().get(root)) return err;
  return builder.Build(root, tree, 0);
}

// Anything left after the value is trailing content.
simdjson::error_code CheckEnd(od::document& doc) {
  const char* rest = nullptr;
  if (doc.current_location().get(rest) == simdjson::SUCCESS) return simdjson::TRAILING_CONTENT;
  return simdjson::SUCCESS;
}

// CheckEnd for a document `text` that is one scalar. A number the parser
// gave no double for (one beyond the double range) leaves it at the
// number's start, so that number's end is found from its text: only white
// space may follow it.
simdjson::error_code CheckScalarEnd(od::document& doc, std::string_view text) {
  if (!CheckEnd(doc)) return simdjson::SUCCESS;
  std::string_view token;
  if (doc.raw_json_token().get(token)) return simdjson::TRAILING_CONTENT;
  const std::string_view number = NumberAt(token);
  if (number.empty() || token.data() < text.data()) return simdjson::TRAILING_CONTENT;
  const auto end = static_cast<std::size_t>(token.data() - text.data()) + number.size();
  for (std::size_t i = end; i < text.size(); ++i) {
    if (!IsSpace(text[i])) return simdjson::TRAILING_CONTENT;
  }
  return simdjson::SUCCESS;
}

Value Finish(std::unique_ptr<Arena> arena, const Source& source, Value tree) {
  std::string text;
  if (source.keep != nullptr) text = std::move(*source.keep);
  return Value::AdoptDocument(std::move(arena), std::move(text), std::move(tree));
}

// Decodes the whole text in one pass of the parser.
simdjson::error_code DecodeWhole(const Source& source, od::parser& parser, Value& out) {
  od::document doc;
  const simdjson::padded_string_view input(source.text.data(), source.text.size(),
                                           source.text.size() + simdjson::SIMDJSON_PADDING);
  if (auto err = parser.iterate(input).get(doc)) return err;
  od::json_type type;
  if (auto err = doc.type().get(type)) return err;
  if (type != od::json_type::array && type != od::json_type::object) {
    auto read_string = [&](Value& string_out) -> simdjson::error_code {
      std::string_view s;
      if (auto err = doc.get_string().get(s)) return err;
      string_out = Value::String(s);
      return simdjson::SUCCESS;
    };
    if (auto err = ReadScalar(doc, type, out, read_string, Value::NumberLiteral)) return err;
    return CheckScalarEnd(doc, source.text);
  }
  auto arena = std::make_unique<Arena>();
  Builder builder(*arena, source.text.size() < (std::size_t{64} << 10) ? Builder::kSmallKeySlots : Builder::kKeySlots);
  if (source.keep != nullptr) builder.BorrowFrom(0);
  Value tree;
  if (auto err = ReadTree(doc, builder, tree)) return err;
  if (auto err = CheckEnd(doc)) return err;
  out = Finish(std::move(arena), source, std::move(tree));
  return simdjson::SUCCESS;
}

// Reads a root array a piece at a time: the parser indexes all of its
// input before it yields the first value, and for a large list that index
// is about as large as the text itself. Each piece is a copy of the text
// from the start of an element on, with "[" in front and "]" behind, about
// `piece_size` bytes long. An element counts only once the comma after it
// has been read, so an element the cut went through (or that merely looks
// complete, like the "12" of a cut "1234") is read again at the start of the
// next piece; every counted element was read exactly as a whole-text parse
// reads it. The last piece runs to the end of the text and checks the
// closing bracket and what follows it. When a piece yields no counted
// element, it grows; errors are final only in the last piece.
//
// The text may be handed over while it still grows (at the same address):
// a piece is read only once more than a piece's worth of text lies beyond
// it, and the last one only when the text is complete.
class PieceReader {
 public:
  enum class Step {
    kRead,      // read a piece; there is more to read
    kNeedMore,  // needs more text than has arrived
    kDone,      // finished: error() tells how
    kWhole,     // the text does not suit pieces: decode it whole
  };

  // With `borrow`, strings without escapes point into the text instead of
  // being copied. With `whole_ok`, a first element that fills half of the
  // (complete) text is left to a whole-text parse. With ListForm::kText,
  // the elements of a piece are dropped when the next piece is read, and
  // only where the pieces start is kept (TakeTextList).
  // With an `observer` (and ListForm::kText), every element is told to it
  // as it is read, and kept once counted: those of the first piece from
  // their built values, the others while they are checked.
  PieceReader(std::size_t piece_size, bool borrow, bool whole_ok, ListForm form = ListForm::kDecoded,
              ListObserver* observer = nullptr)
      : window_(std::max<std::size_t>(piece_size, 1)),
        borrow_(borrow),
        whole_ok_(whole_ok),
        form_(form),
        observer_(form == ListForm::kText ? observer : nullptr) {}

  // Reads the next piece of `text` (the text so far, `complete` when that
  // is all of it).
  Step Next(std::string_view text, bool complete) {
    const std::size_t n = text.size();
    if (first_ == 0) {
      while (scan_ < n && IsSpace(text[scan_])) ++scan_;
      if (scan_ == n) return complete ? Step::kWhole : Step::kNeedMore;
      if (text[scan_] != '[') return Step::kWhole;
      first_ = start_ = scan_ + 1;
    }
    const bool last = window_ >= n - start_;
    if (last && !complete) return Step::kNeedMore;
    // A first element that fills the text on its own gains nothing from
    // pieces: read the text in place instead of copying it.
    if (whole_ok_ && start_ == first_ && window_ >= n / 2) return Step::kWhole;
    // A list held as text keeps the elements of its first piece only, in
    // case that is all of it; later pieces are only read, to know them
    // valid (and told to the observer, the values it is told built into
    // the arena, which each piece starts afresh).
    const bool build = form_ == ListForm::kDecoded || starts_.empty();
    if (form_ == ListForm::kText && !starts_.empty()) {
      if (!builder_.items().empty() || observer_ != nullptr) DropCounted();
      builder_.SetOutline(&outline_);
      builder_.SetObserver(observer_);
    }
    std::size_t end = n;
    if (!last) {
      // Cut just after a closing brace: list elements end with one, and
      // braces inside strings are rare, so the cut seldom falls into a
      // string (which fails the whole piece).
      const std::size_t high = limit_ ? limit_ : start_ + window_;
      const std::size_t low = start_ + window_ / 2;
      end = high;
      for (std::size_t p = high; p > low; --p) {
        if (text[p - 1] == '}') {
          end = p;
          break;
        }
      }
    }
    piece_.assign(1, '[');
    piece_.append(text.substr(start_, end - start_));
    if (!last) piece_.push_back(']');
    const std::size_t length = piece_.size();
    piece_.resize(length + simdjson::SIMDJSON_PADDING, ' ');
    // Strings in the piece at p lie in the text at p + shift.
    if (borrow_) builder_.BorrowFrom((text.data() + start_) - (piece_.data() + 1));

    // Counted elements sit at the bottom of the builder's item stack (when
    // built); a build that fails part-way may leave more above them.
    std::vector<Value>& items = builder_.items();
    const std::size_t counted_before = items.size();
    std::size_t counted = counted_before;
    std::size_t next = start_;  // where the next piece starts
    bool yielded = false;       // the piece's array had any element
    Value pending;              // the element read last, not yet counted
    bool has_pending = false;
    simdjson::error_code err = simdjson::SUCCESS;
    od::document doc;
    od::array array;
    err = parser_.iterate(simdjson::padded_string_view(piece_.data(), length, piece_.size())).get(doc);
    const bool indexed = !err;
    if (!err) err = doc.get_array().get(array);
    if (!err) {
      for (auto child : array) {
        od::value element;
        if ((err = child.get(element))) break;
        // The parser yields another element only after a comma.
        if (has_pending) {
          Count(build, pending);
          has_pending = false;
          ++counted;
        }
        yielded = true;
        const std::string_view token = element.raw_json_token();
        next = static_cast<std::size_t>(token.data() - piece_.data() - 1) + start_;
        err = build ? builder_.Build(element, pending, 1) : builder_.Build<Builder::Mode::kCheck>(element, pending, 1);
        if (err) break;
        has_pending = true;
      }
    }
    if (last) {
      // A piece after the first starts at an element, so an empty array
      // here means a comma with nothing behind it.
      if (!err && start_ != first_ && !yielded) err = simdjson::TAPE_ERROR;
      if (!err) err = CheckEnd(doc);
      if (!err && has_pending) {
        Count(build, pending);
        ++counted;
      }
      if (!err) {
        starts_.push_back(start_);
        count_ += counted - counted_before;
      }
      error_ = err;
      return Step::kDone;
    }
    builder_.TruncateScratch(build ? counted : counted_before);
    if (counted > counted_before) {
      starts_.push_back(start_);
      count_ += counted - counted_before;
      start_ = next;
      limit_ = 0;
      recuts_ = 0;
    } else if (!indexed && end > start_ + window_ / 2 + 1 && recuts_ < 8) {
      // The cut fell into a string: try the brace before.
      limit_ = end - 1;
      ++recuts_;
    } else {
      window_ *= 2;
      limit_ = 0;
      recuts_ = 0;
    }
    return Step::kRead;
  }

  // The text length the next piece needs.
  std::size_t wanted() const { return first_ == 0 ? scan_ + 1 : start_ + window_ + 1; }
  simdjson::error_code error() const { return error_; }

  // Tells the counted elements held built (those of the piece read last)
  // to the outline, and drops them and anything else built.
  void DropCounted() {
    std::vector<Value>& items = builder_.items();
    if (!items.empty()) outline_.Elements(items);
    builder_.Forget();
    arena_->Reset();
  }

  // Counts the element read last: keeps it when built, and has the
  // observer keep it (told first, when built).
  void Count(bool built, Value& element) {
    if (observer_ != nullptr) {
      if (built) TellElement(element, *observer_);
      observer_->Keep();
    }
    if (built) builder_.items().push_back(std::move(element));
  }

  // The decoded array, once Next said kDone without an error; its strings
  // lie in the arena or, when borrowing, in the text.
  Value TakeTree() {
    std::vector<Value>& items = builder_.items();
    const std::size_t count = items.size();
    Value* storage = nullptr;
    if (count) {
      storage = static_cast<Value*>(arena_->Allocate(count * sizeof(Value), alignof(Value)));
      for (std::size_t i = 0; i < count; ++i) new (storage + i) Value(std::move(items[i]));
    }
    items.clear();
    return Value::BorrowedArray(storage, count);
  }
  std::unique_ptr<Arena> TakeArena() { return std::move(arena_); }

  // How many pieces held elements, once Next said kDone without an error.
  std::size_t pieces() const { return starts_.size(); }
  // Where the pieces of `text`, the whole text read, start.
  std::unique_ptr<TextList> TakeTextList(std::string_view text) {
    DropCounted();
    auto list = std::make_unique<TextList>();
    list->text = text;
    list->starts = std::move(starts_);
    list->count = count_;
    list->objects = outline_.objects();
    list->keys = outline_.TakeKeys();
    return list;
  }

 private:
  std::unique_ptr<Arena> arena_ = std::make_unique<Arena>();
  Builder builder_{*arena_};
  od::parser parser_;
  std::string piece_;
  std::size_t scan_ = 0;   // white space before the array read so far
  std::size_t first_ = 0;  // text offset of the first element; 0 until the "[" is found
  std::size_t start_ = 0;  // text offset of the next element to read
  std::size_t window_;
  std::size_t limit_ = 0;  // when set: the piece ends before this offset
  int recuts_ = 0;
  bool borrow_;
  bool whole_ok_;
  ListForm form_;
  ListObserver* observer_;
  std::vector<std::size_t> starts_;  // where each piece read so far started
  std::size_t count_ = 0;            // elements counted in all
  KeyOutline outline_;               // of the pieces only checked, with ListForm::kText
  simdjson::error_code error_ = simdjson::SUCCESS;
};

// Builds the elements of piece `piece` of `list` onto the builder's item
// stack. The piece is read as an array of just those elements: the same
// bytes the PieceReader read them from, so they decode the same.
simdjson::error_code ReadTextPiece(const TextList& list, std::size_t piece, od::parser& parser, std::string& buffer,
                                   Builder& builder) {
  const std::string_view text = list.text;
  if (piece >= list.starts.size()) return simdjson::INDEX_OUT_OF_BOUNDS;
  const bool last = piece + 1 == list.starts.size();
  const std::size_t begin = list.starts[piece];
  std::size_t end = last ? text.size() : list.starts[piece + 1];
  if (begin > end || end > text.size()) return simdjson::INDEX_OUT_OF_BOUNDS;
  if (!last) {
    // The piece ends at the comma before the next piece's first element.
    while (end > begin && IsSpace(text[end - 1])) --end;
    if (end == begin || text[end - 1] != ',') return simdjson::TAPE_ERROR;
    --end;
  }
  buffer.assign(1, '[');
  buffer.append(text.substr(begin, end - begin));
  if (!last) buffer.push_back(']');
  const std::size_t length = buffer.size();
  buffer.resize(length + simdjson::SIMDJSON_PADDING, ' ');
  builder.BorrowFrom((text.data() + begin) - (buffer.data() + 1));
  od::document doc;
  od::array array;
  if (auto err = parser.iterate(simdjson::padded_string_view(buffer.data(), length, buffer.size())).get(doc)) {
    return err;
  }
  if (auto err = doc.get_array().get(array)) return err;
  std::vector<Value>& items = builder.items();
  for (auto child : array) {
    od::value element;
    if (auto err = child.get(element)) return err;
    Value item;
    if (auto err = builder.Build(element, item, 1)) return err;
    items.push_back(std::move(item));
  }
  return CheckEnd(doc);
}

// The outcome of decoding in pieces: done (value or error), or the text
// does not suit it and is to be decoded whole.
enum class Pieces { kDone, kWhole };

Pieces DecodeInPieces(const Source& source, std::size_t piece_size, simdjson::error_code& error, Value& out) {
  PieceReader reader(piece_size, source.keep != nullptr, true);
  PieceReader::Step step;
  while ((step = reader.Next(source.text, true)) == PieceReader::Step::kRead) {}
  if (step != PieceReader::Step::kDone) return Pieces::kWhole;
  error = reader.error();
  if (error) return Pieces::kDone;
  Value tree = reader.TakeTree();
  out = Finish(reader.TakeArena(), source, std::move(tree));
  return Pieces::kDone;
}

base::Result<Value> DecodeSource(const Source& source, std::size_t piece_size, od::parser& parser) {
  Value out;
  simdjson::error_code err = simdjson::SUCCESS;
  if (source.text.size() < piece_size || DecodeInPieces(source, piece_size, err, out) == Pieces::kWhole) {
    err = DecodeWhole(source, parser, out);
  }
  if (err) return base::Fail(Describe(err));
  return out;
}

bool TooLarge(std::size_t size) { return size >= simdjson::SIMDJSON_MAXSIZE_BYTES - simdjson::SIMDJSON_PADDING; }

// The decoders below, with the parser they read with.
base::Result<Value> DecodeTakingWith(std::string& text, std::size_t piece_size, od::parser& parser) {
  if (TooLarge(text.size())) return base::Fail(Describe(simdjson::CAPACITY));
  if (!simdjson::validate_utf8(text.data(), text.size())) {
    std::string repaired = RepairUtf8(text);
    return DecodeTakingWith(repaired, piece_size, parser);
  }
  const std::size_t size = text.size();
  text.resize(size + simdjson::SIMDJSON_PADDING, ' ');
  text.resize(size);
  return DecodeSource(Source{text, &text}, piece_size, parser);
}

base::Result<std::vector<std::string_view>> ArrayElementsWith(std::string& text, od::parser& parser) {
  if (TooLarge(text.size())) return base::Fail(Describe(simdjson::CAPACITY));
  const std::size_t size = text.size();
  text.resize(size + simdjson::SIMDJSON_PADDING, ' ');
  text.resize(size);
  od::document doc;
  std::vector<std::string_view> elements;
  auto trim = [](std::string_view raw) {
    while (!raw.empty() && IsSpace(raw.back())) raw.remove_suffix(1);
    return raw;
  };
  auto read = [&]() -> simdjson::error_code {
    if (auto err = parser.iterate(text.data(), size, text.capacity()).get(doc)) return err;
    od::array array;
    if (auto err = doc.get_array().get(array)) return err;
    for (auto item_result : array) {
      od::value item;
      if (auto err = std::move(item_result).get(item)) return err;
      od::json_type type;
      if (auto err = item.type().get(type)) return err;
      std::string_view raw;
      if (type == od::json_type::object) {
        od::object object;
        if (auto err = item.get_object().get(object)) return err;
        if (auto err = object.raw_json().get(raw)) return err;
      } else if (type == od::json_type::array) {
        od::array inner;
        if (auto err = item.get_array().get(inner)) return err;
        if (auto err = inner.raw_json().get(raw)) return err;
      } else {
        raw = item.raw_json_token();
      }
      elements.push_back(trim(raw));
    }
    return CheckEnd(doc);
  };
  if (auto err = read()) return base::Fail(Describe(err));
  return elements;
}

}  // namespace

base::Result<Value> Decode(std::string_view text) {
  if (TooLarge(text.size())) return base::Fail(Describe(simdjson::CAPACITY));
  std::string copy;
  copy.reserve(text.size() + simdjson::SIMDJSON_PADDING);
  copy.assign(text);
  return DecodeTaking(copy);
}

base::Result<Value> DecodeTaking(std::string& text) { return DecodeTaking(text, kPieceSize); }

base::Result<Value> DecodeTaking(std::string& text, std::size_t piece_size) {
  od::parser parser;
  return DecodeTakingWith(text, piece_size, parser);
}

base::Result<std::vector<std::string_view>> ArrayElements(std::string& text) {
  od::parser parser;
  return ArrayElementsWith(text, parser);
}

namespace {

// The content of a DOM value whose type was checked first.
template <typename T>
T ContentOf(simdjson::dom::element element) {
  T content{};
  if (element.get(content) != simdjson::SUCCESS) return T{};
  return content;
}
using DomArray = simdjson::dom::array;
using DomObject = simdjson::dom::object;

// Whether the document the DOM parser read writes exactly as the
// decoder's own value of the same text: the numbers it cannot tell apart
// from their value alone are refused (a zero double may have been
// "1e-400", which the decoder keeps as its text), and so is nesting the
// decoder refuses. Read straight from the parser's tape (simdjson's
// documented tape format: one word per value, its type in the top byte,
// a number's value in the word after it), which is quicker than a walk.
bool QuickReadable(const simdjson::dom::document& document) {
  const std::uint64_t* tape = document.tape.get();
  const std::uint64_t end = tape[0] & 0x00FFFFFFFFFFFFFFULL;  // the root's closing word
  int depth = 0;
  for (std::uint64_t at = 1; at + 1 < end; ++at) {
    switch (static_cast<char>(tape[at] >> 56)) {
      case '[':
      case '{':
        if (depth >= kMaxDepth) return false;
        ++depth;
        break;
      case ']':
      case '}':
        --depth;
        break;
      case 'l':
      case 'u':
        ++at;
        break;
      case 'd': {
        double d = 0;
        std::memcpy(&d, &tape[++at], sizeof d);
        if (d == 0 || !std::isfinite(d)) return false;
        break;
      }
      default:
        break;
    }
  }
  return true;
}

// Whether `text` holds the number token "-0" (the DOM parser reads it as
// the integer 0, the decoder as the double -0): a "-0" followed by
// anything but a digit, a point or an exponent. Strings may hold it too;
// they only cost the quick reading.
bool HasMinusZero(std::string_view text) {
  for (std::size_t at = text.find("-0"); at != std::string_view::npos; at = text.find("-0", at + 2)) {
    const char next = at + 2 < text.size() ? text[at + 2] : ' ';
    if (!IsDigit(next) && next != '.' && next != 'e' && next != 'E') return true;
  }
  return false;
}

// Writes DOM values in the indented form of json::WriteIndented: members
// in key-byte order (a repeated key once, with its last value), numbers
// as the decoder's values print.
class QuickWriter {
 public:
  explicit QuickWriter(std::string& out) : out_(out) {}

  void Write(simdjson::dom::element element, int depth) {
    switch (element.type()) {
      case simdjson::dom::element_type::ARRAY: {
        DomArray array = ContentOf<DomArray>(element);
        if (array.begin() == array.end()) {
          out_.append("[]");
          return;
        }
        out_.push_back('[');
        bool first = true;
        for (simdjson::dom::element child : array) {
          if (!first) out_.push_back(',');
          first = false;
          Break(depth + 1);
          Write(child, depth + 1);
        }
        Break(depth);
        out_.push_back(']');
        return;
      }
      case simdjson::dom::element_type::OBJECT:
        WriteObject(ContentOf<DomObject>(element), depth);
        return;
      case simdjson::dom::element_type::INT64:
        AppendInteger(ContentOf<std::int64_t>(element));
        return;
      case simdjson::dom::element_type::UINT64:
        AppendInteger(ContentOf<std::uint64_t>(element));
        return;
      case simdjson::dom::element_type::DOUBLE:
        out_.append(NumberText(ContentOf<double>(element)));
        return;
      case simdjson::dom::element_type::STRING:
        AppendQuoted(ContentOf<std::string_view>(element), out_);
        return;
      case simdjson::dom::element_type::BOOL:
        out_.append(ContentOf<bool>(element) ? "true" : "false");
        return;
      case simdjson::dom::element_type::NULL_VALUE:
        out_.append("null");
        return;
    }
  }

 private:
  // The members to print of an object with certain keys, and the keys
  // written out.
  struct Known {
    std::vector<std::string_view> keys;
    std::vector<std::uint32_t> order;
    std::string quoted;                  // the keys in order, each quoted and followed by ": "
    std::vector<std::size_t> quoted_at;  // where each starts in `quoted`, and the end
  };
  static constexpr std::size_t kKnown = 8;

  // An integer prints its digits: below 2^53 as its double does, from
  // there on as the decoder keeps it, the digits it arrived with (a JSON
  // integer has one way to be written, bar "-0").
  template <typename Integer>
  void AppendInteger(Integer value) {
    char buffer[24];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    out_.append(buffer, written.ptr);
  }

  void Break(int depth) {
    out_.push_back('\n');
    out_.append(static_cast<std::size_t>(depth) * 2, ' ');
  }

  // The members to print of the object whose keys are keys_[base..], in
  // order: by key bytes, the last of each repeated key. Objects of a list
  // mostly have the same keys in the same order, so the last few are kept.
  const Known& Order(std::size_t base) {
    const auto begin = keys_.begin() + static_cast<std::ptrdiff_t>(base);
    const std::size_t count = keys_.size() - base;
    for (Known& known : known_) {
      if (known.keys.size() == count && std::equal(known.keys.begin(), known.keys.end(), begin)) return known;
    }
    Known& entry = known_.size() < kKnown ? known_.emplace_back() : known_[next_++ % kKnown];
    entry.keys.assign(begin, keys_.end());
    const std::vector<std::string_view>& keys = entry.keys;
    std::vector<std::uint32_t> sorted(count);
    for (std::uint32_t i = 0; i < sorted.size(); ++i) sorted[i] = i;
    std::stable_sort(sorted.begin(), sorted.end(), [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
    entry.order.clear();
    for (std::size_t i = 0; i < sorted.size(); ++i) {
      if (i + 1 < sorted.size() && keys[sorted[i]] == keys[sorted[i + 1]]) continue;
      entry.order.push_back(sorted[i]);
    }
    entry.quoted.clear();
    entry.quoted_at.assign(1, 0);
    for (std::uint32_t i : entry.order) {
      AppendQuoted(keys[i], entry.quoted);
      entry.quoted.append(": ");
      entry.quoted_at.push_back(entry.quoted.size());
    }
    return entry;
  }

  // The members go on scratch stacks shared by the nesting levels, which
  // may grow while a member's value is written: they are reached by
  // position, never by reference.
  void WriteObject(simdjson::dom::object object, int depth) {
    const std::size_t base = keys_.size();
    for (simdjson::dom::key_value_pair field : object) {
      keys_.push_back(field.key);
      values_.push_back(field.value);
    }
    if (keys_.size() == base) {
      out_.append("{}");
      return;
    }
    // The order and the quoted keys are copied: a nested object may
    // replace the entry.
    const std::size_t order_base = order_.size();
    const std::size_t quoted_base = quoted_.size();
    const Known& known = Order(base);
    order_.insert(order_.end(), known.order.begin(), known.order.end());
    for (std::size_t i = 0; i + 1 < known.quoted_at.size(); ++i) {
      lengths_.push_back(known.quoted_at[i + 1] - known.quoted_at[i]);
    }
    quoted_.append(known.quoted);
    const std::size_t order_end = order_.size();
    std::size_t from = quoted_base;
    out_.push_back('{');
    for (std::size_t i = order_base; i < order_end; ++i) {
      if (i != order_base) out_.push_back(',');
      Break(depth + 1);
      const std::size_t member = base + order_[i];
      const std::size_t length = lengths_[i];
      out_.append(quoted_, from, length);
      from += length;
      Write(values_[member], depth + 1);
    }
    quoted_.resize(quoted_base);
    lengths_.resize(order_base);
    Break(depth);
    out_.push_back('}');
    keys_.resize(base);
    values_.resize(base);
    order_.resize(order_base);
  }

  std::string& out_;
  std::vector<Known> known_;
  std::size_t next_ = 0;
  std::vector<std::string_view> keys_;
  std::vector<simdjson::dom::element> values_;
  std::vector<std::uint32_t> order_;
  std::vector<std::size_t> lengths_;  // of each key of order_ in quoted_
  std::string quoted_;
};

}  // namespace

struct Decoder::State {
  od::parser parser;
  simdjson::dom::parser dom;
  std::vector<simdjson::dom::element> elements;  // of the list read quickly
  std::vector<ListValue> seen;                   // the same, as ListValues
};

Decoder::Decoder() : state_(std::make_unique<State>()) {}
Decoder::~Decoder() = default;

base::Result<Value> Decoder::DecodeTaking(std::string& text) {
  return DecodeTakingWith(text, kPieceSize, state_->parser);
}

base::Result<Value> Decoder::Decode(std::string_view text) {
  if (TooLarge(text.size())) return base::Fail(Describe(simdjson::CAPACITY));
  std::string copy;
  copy.reserve(text.size() + simdjson::SIMDJSON_PADDING);
  copy.assign(text);
  return DecodeTaking(copy);
}

base::Result<std::vector<std::string_view>> Decoder::ArrayElements(std::string& text) {
  return ArrayElementsWith(text, state_->parser);
}

bool Decoder::ReadList(std::string& text) {
  State& s = *state_;
  s.elements.clear();
  s.seen.clear();
  if (TooLarge(text.size()) || HasMinusZero(text)) return false;
  const std::size_t size = text.size();
  text.resize(size + simdjson::SIMDJSON_PADDING, ' ');
  text.resize(size);
  simdjson::dom::element root;
  if (s.dom.parse(text.data(), size, false).get(root) != simdjson::SUCCESS) return false;
  if (root.type() != simdjson::dom::element_type::ARRAY || !QuickReadable(s.dom.doc)) return false;
  for (simdjson::dom::element element : ContentOf<DomArray>(root)) s.elements.push_back(element);
  return true;
}

std::span<const ListValue> Decoder::ListElements() {
  State& s = *state_;
  if (s.seen.empty() && !s.elements.empty()) {
    // The same elements on the tape: the root word, the array's opening
    // word after it, then each element, one after another.
    const ListValue array(s.dom.doc.tape.get(), s.dom.doc.string_buf.get(), 1);
    array.AppendItems(s.seen);
  }
  return s.seen;
}

std::size_t Decoder::ListSize() const { return state_->elements.size(); }

std::optional<std::string> Decoder::ListID(std::size_t at) const {
  const std::vector<simdjson::dom::element>& elements = state_->elements;
  if (at >= elements.size() || elements[at].type() != simdjson::dom::element_type::OBJECT) return std::nullopt;
  std::optional<simdjson::dom::element> id;
  for (simdjson::dom::key_value_pair field : ContentOf<DomObject>(elements[at])) {
    if (field.key == "id") id = field.value;
  }
  if (!id || id->type() != simdjson::dom::element_type::STRING) return std::nullopt;
  return std::string(ContentOf<std::string_view>(*id));
}

void Decoder::AppendIndentedElements(std::size_t count, std::string& out) {
  const std::vector<simdjson::dom::element>& elements = state_->elements;
  QuickWriter writer(out);
  for (std::size_t i = 0; i < std::min(count, elements.size()); ++i) {
    if (i) out.push_back(',');
    out.append("\n  ");
    writer.Write(elements[i], 1);
  }
}

// A ListValue reads simdjson's tape as its documentation lays it out: one
// 64-bit word per value, its type character in the top byte; an array's or
// object's opening word holds the index of the word after its closing one
// in its low 32 bits; a number's value is in the word after its own; a
// string's word holds its offset in the string buffer, where a 32-bit
// length precedes its bytes.
namespace {

constexpr std::uint64_t kPayload = 0x00FFFFFFFFFFFFFFULL;

// The word after the value at `at`.
std::size_t NextWord(const std::uint64_t* tape, std::size_t at) {
  switch (static_cast<char>(tape[at] >> 56)) {
    case '[':
    case '{':
      return static_cast<std::size_t>(tape[at] & 0xFFFFFFFFULL);
    case 'l':
    case 'u':
    case 'd':
      return at + 2;
    default:
      return at + 1;
  }
}

}  // namespace

Value::Kind ListValue::kind() const {
  switch (type()) {
    case 't':
    case 'f':
      return Value::Kind::kBool;
    case 'l':
    case 'u':
    case 'd':
      return Value::Kind::kNumber;
    case '"':
      return Value::Kind::kString;
    case '[':
      return Value::Kind::kArray;
    case '{':
      return Value::Kind::kObject;
    default:
      return Value::Kind::kNull;
  }
}

bool ListValue::as_bool() const { return type() == 't'; }

double ListValue::as_number() const {
  const std::uint64_t word = tape_[at_ + 1];
  switch (type()) {
    case 'l':
      return static_cast<double>(static_cast<std::int64_t>(word));
    case 'u':
      return static_cast<double>(word);
    case 'd': {
      double d = 0;
      std::memcpy(&d, &word, sizeof d);
      return d;
    }
    default:
      return 0;
  }
}

std::string_view ListValue::number_literal(char (&buffer)[24]) const {
  // An integer has one way to be written (the quick reading declines
  // "-0"): its digits are what it arrived with.
  std::to_chars_result written{};
  const std::uint64_t word = tape_[at_ + 1];
  if (type() == 'l') {
    const auto n = static_cast<std::int64_t>(word);
    if (std::fabs(static_cast<double>(n)) < 9007199254740992.0) return {};
    written = std::to_chars(buffer, buffer + sizeof buffer, n);
  } else if (type() == 'u') {
    written = std::to_chars(buffer, buffer + sizeof buffer, word);
  } else {
    return {};
  }
  return std::string_view(buffer, static_cast<std::size_t>(written.ptr - buffer));
}

std::string_view ListValue::as_string() const {
  if (type() != '"') return {};
  const std::uint8_t* at = strings_ + (tape_[at_] & kPayload);
  std::uint32_t length = 0;
  std::memcpy(&length, at, sizeof length);
  return std::string_view(reinterpret_cast<const char*>(at + sizeof length), length);
}

void ListValue::AppendItems(std::vector<ListValue>& out) const {
  if (type() != '[') return;
  const std::size_t end = NextWord(tape_, at_) - 1;  // the closing word
  for (std::size_t at = at_ + 1; at < end; at = NextWord(tape_, at)) out.push_back(ListValue(tape_, strings_, at));
}

void ListValue::AppendMembers(std::vector<std::pair<std::string_view, ListValue>>& out) const {
  if (type() != '{') return;
  const std::size_t end = NextWord(tape_, at_) - 1;
  for (std::size_t at = at_ + 1; at < end;) {
    const ListValue key(tape_, strings_, at);
    const std::size_t value = at + 1;
    out.emplace_back(key.as_string(), ListValue(tape_, strings_, value));
    at = NextWord(tape_, value);
  }
}

struct PieceDecoder::State {
  Arena arena;
  Builder builder{arena};
  od::parser parser;
  std::string buffer;
};

PieceDecoder::PieceDecoder() : state_(std::make_unique<State>()) {}
PieceDecoder::~PieceDecoder() = default;

base::Result<std::span<const Value>> PieceDecoder::Decode(const TextList& list, std::size_t piece) {
  State& s = *state_;
  s.builder.Forget();
  s.arena.Reset();
  if (auto err = ReadTextPiece(list, piece, s.parser, s.buffer, s.builder)) {
    s.builder.Forget();
    return base::Fail(Describe(err));
  }
  return std::span<const Value>(s.builder.items());
}

void TellElement(const Value& item, ListObserver& observer) {
  if (!item.is_object()) {
    observer.Element(item);
    return;
  }
  observer.BeginObject();
  for (const Member& member : item.members()) {
    observer.Key(member.key());
    observer.MemberValue(member.value());
  }
  observer.EndObject();
}

Value* DecodeTextList(const TextList& list, Arena& arena, std::size_t& count) {
  count = 0;
  Builder builder(arena);
  od::parser parser;
  std::string buffer;
  for (std::size_t piece = 0; piece < list.starts.size(); ++piece) {
    if (ReadTextPiece(list, piece, parser, buffer, builder)) return nullptr;
  }
  std::vector<Value>& items = builder.items();
  if (items.empty()) return nullptr;
  auto* storage = static_cast<Value*>(arena.Allocate(items.size() * sizeof(Value), alignof(Value)));
  for (std::size_t i = 0; i < items.size(); ++i) new (storage + i) Value(std::move(items[i]));
  count = items.size();
  return storage;
}

struct StreamDecoder::State {
  State(std::size_t piece_size, ListForm list_form, ListObserver* observer)
      : reader(std::make_unique<PieceReader>(piece_size, true, false, list_form, observer)), form(list_form) {}
  // Freed once spent: its parser and last piece hold a few megabytes.
  std::unique_ptr<PieceReader> reader;
  ListForm form;
  std::size_t checked = 0;  // bytes known to be valid UTF-8
  bool gave_up = false;
};

StreamDecoder::StreamDecoder(std::size_t piece_size, ListForm form, ListObserver* observer)
    : state_(std::make_unique<State>(piece_size, form, observer)) {}
StreamDecoder::~StreamDecoder() = default;

namespace {

// Checks the UTF-8 of text[checked..] up to its last ASCII byte (which
// cannot be inside a sequence), or to its end when `complete`.
bool CheckUtf8(std::string_view text, bool complete, std::size_t& checked) {
  std::size_t end = text.size();
  if (!complete) {
    while (end > checked && static_cast<unsigned char>(text[end - 1]) >= 0x80) --end;
  }
  if (end <= checked) return true;
  if (!simdjson::validate_utf8(text.data() + checked, end - checked)) return false;
  checked = end;
  return true;
}

}  // namespace

bool StreamDecoder::Advance(std::string_view text) {
  State& s = *state_;
  if (s.gave_up || text.size() < s.reader->wanted()) return false;
  if (!CheckUtf8(text, false, s.checked)) {
    s.gave_up = true;
    return false;
  }
  switch (s.reader->Next(text, false)) {
    case PieceReader::Step::kRead:
      return true;
    case PieceReader::Step::kNeedMore:
      return false;
    default:  // not a root array
      s.gave_up = true;
      return false;
  }
}

std::size_t StreamDecoder::wanted() const {
  return state_->gave_up ? static_cast<std::size_t>(-1) : state_->reader->wanted();
}

std::optional<Value> StreamDecoder::Finish(std::string_view text, std::shared_ptr<const void> owner) {
  State& s = *state_;
  // The same limits and checks as a decode of the whole text: an answer
  // given here is exactly the one that decode gives.
  if (s.gave_up || TooLarge(text.size()) || !CheckUtf8(text, true, s.checked)) return std::nullopt;
  PieceReader::Step step;
  while ((step = s.reader->Next(text, true)) == PieceReader::Step::kRead) {}
  s.gave_up = true;  // the reader is spent
  const std::unique_ptr<PieceReader> reader = std::move(s.reader);
  if (step != PieceReader::Step::kDone || reader->error()) return std::nullopt;
  if (s.form == ListForm::kText && reader->pieces() > 1) {
    return Value::HoldText(reader->TakeTextList(text), std::move(owner));
  }
  Value tree = reader->TakeTree();
  return Value::AdoptDocument(reader->TakeArena(), std::move(owner), std::move(tree));
}

namespace {

// Reads one scalar the way Decode would, from a value or from a document
// that is only that scalar.
template <typename Element>
simdjson::error_code VisitScalar(Element& element, od::json_type type) {
  switch (type) {
    case od::json_type::number: {
      std::string_view token;
      if (auto err = TokenOf(element, token)) return err;
      double d = 0;
      auto err = element.get_double().get(d);
      // Decode keeps a number beyond the double range as its text.
      if (err && !OutOfRangeText(token).empty()) return simdjson::SUCCESS;
      return err;
    }
    case od::json_type::string: {
      std::string_view text;
      return element.get_string().get(text);
    }
    case od::json_type::boolean: {
      bool b = false;
      return element.get_bool().get(b);
    }
    case od::json_type::null: {
      bool is_null = false;
      if (auto err = element.is_null().get(is_null)) return err;
      return is_null ? simdjson::SUCCESS : simdjson::N_ATOM_ERROR;
    }
    default:
      return simdjson::TAPE_ERROR;
  }
}

// Reads every value below `value` the way Decode would, building nothing.
simdjson::error_code Visit(od::value value, int depth) {
  od::json_type type;
  if (auto err = value.type().get(type)) return err;
  if (type == od::json_type::array) {
    if (depth >= kMaxDepth) return simdjson::DEPTH_ERROR;
    od::array items;
    if (auto err = value.get_array().get(items)) return err;
    for (auto item : items) {
      od::value child;
      if (auto err = item.get(child)) return err;
      if (auto err = Visit(child, depth + 1)) return err;
    }
    return simdjson::SUCCESS;
  }
  if (type == od::json_type::object) {
    if (depth >= kMaxDepth) return simdjson::DEPTH_ERROR;
    od::object members;
    if (auto err = value.get_object().get(members)) return err;
    for (auto field : members) {
      std::string_view key;
      if (auto err = field.unescaped_key().get(key)) return err;
      od::value child;
      if (auto err = field.value().get(child)) return err;
      if (auto err = Visit(child, depth + 1)) return err;
    }
    return simdjson::SUCCESS;
  }
  return VisitScalar(value, type);
}

simdjson::error_code VisitDocument(od::document& doc, std::string_view text) {
  od::json_type type;
  if (auto err = doc.type().get(type)) return err;
  if (type != od::json_type::array && type != od::json_type::object) {
    if (auto err = VisitScalar(doc, type)) return err;
    return CheckScalarEnd(doc, text);
  }
  od::value root;
  if (auto err = doc.get_value().get(root)) return err;
  if (auto err = Visit(root, 0)) return err;
  return CheckEnd(doc);
}

// Where the first fault lies that the parser's first pass reports without
// saying where: a byte outside UTF-8, a control character inside a string,
// or a string still open at the end.
std::size_t FirstPassFault(std::string_view text, simdjson::error_code err) {
  if (err == simdjson::UTF8_ERROR) {
    for (std::size_t i = 0; i < text.size();) {
      const std::size_t n = base::Utf8SequenceLength(text.substr(i));
      if (n == 0) return i;
      i += n;
    }
    return text.size();
  }
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string && c == '\\') {
      ++i;
    } else if (c == '"') {
      in_string = !in_string;
    } else if (in_string && static_cast<unsigned char>(c) < 0x20 && err == simdjson::UNESCAPED_CHARS) {
      return i;
    }
  }
  return text.size();
}

}  // namespace

std::optional<SyntaxError> CheckSyntax(std::string_view text) {
  if (TooLarge(text.size())) return SyntaxError{simdjson::error_message(simdjson::CAPACITY), 0};
  std::string copy;
  copy.reserve(text.size() + simdjson::SIMDJSON_PADDING);
  copy.assign(text);
  if (!simdjson::validate_utf8(copy.data(), copy.size())) {
    return SyntaxError{simdjson::error_message(simdjson::UTF8_ERROR), FirstPassFault(text, simdjson::UTF8_ERROR)};
  }
  const simdjson::padded_string_view input(copy.data(), copy.size(), copy.capacity());
  od::parser parser;
  od::document doc;
  if (auto err = parser.iterate(input).get(doc)) {
    return SyntaxError{simdjson::error_message(err), FirstPassFault(text, err)};
  }
  simdjson::error_code err = VisitDocument(doc, std::string_view(copy.data(), copy.size()));
  if (!err) return std::nullopt;
  const char* at = nullptr;
  std::size_t offset = text.size();
  if (doc.current_location().get(at) == simdjson::SUCCESS && at >= copy.data() && at <= copy.data() + copy.size()) {
    offset = static_cast<std::size_t>(at - copy.data());
  }
  return SyntaxError{simdjson::error_message(err), offset};
}

}  // namespace json
