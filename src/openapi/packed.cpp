// The packed form of a model:
//
//   magic "TSROAP01"
//   text    note
//   text    the text area: every text of the model once, one after another
//   ref     version                     (a ref is the offset and length of a
//   number  path count                   text in the text area)
//     per path: ref path, number of its operations
//   text    the operations' records, one after another
//     per operation (in document order): number record length
//
// An operation's record: ref method, operation id, summary, description;
// the tags; the parameters (ref name, in, description; number flags; the
// types; the values; ref style); a number that is 1 when a request body
// follows (ref description; number required; its extensions); the
// extensions (ref key, raw; number flags; the value when it has one). A
// value is its kind (ValueTag), then a number's eight bytes, a string's
// ref, or a list's or object's length and items (an object's each a ref
// key and a value). A list is its length, then its items.
#include "openapi/packed.hpp"

#include <cstring>
#include <map>
#include <optional>
#include <utility>

namespace openapi {
namespace {

// Pack writes these bytes raw, with no length in front, and Open compares and skips exactly as
// many. A change to the layout needs a new value here, or Open would take bytes of the old layout
// for the new one.
constexpr std::string_view kMagic = "TSROAP01";

// Bits of a parameter's flags.
constexpr std::uint64_t kRequired = 1;
constexpr std::uint64_t kHasSchema = 2;
// explode is optional, so it takes two bits: neither when unset, kHasExplode alone (4) when set to
// false, both (12) when set to true.
constexpr std::uint64_t kHasExplode = 4;
constexpr std::uint64_t kExplode = 8;
// Bits of an extension's flags.
constexpr std::uint64_t kDecodes = 1;
constexpr std::uint64_t kHasValue = 2;

// Kinds of a packed value.
enum class ValueTag : std::uint64_t { kNull, kFalse, kTrue, kNumber, kString, kArray, kObject };

// Writes texts once into the text area and refers to them by place.
class Packer {
 public:
  // The map remembers where each distinct text starts, so a repeated text costs only its two
  // numbers. Packing "get", "pets", "get" leaves "getpets" in the area and writes 0 3, 3 4, 0 3.
  void Ref(PackWriter& out, std::string_view text) {
    // The offset is the area's size before the append, which is where a new text will start. A
    // text already known keeps its old offset, as try_emplace leaves an existing entry alone.
    auto [at, added] = offsets_.try_emplace(std::string(text), area_.size());
    if (added) area_ += text;
    out.Number(at->second);
    out.Number(text.size());
  }
  template <typename Texts>
  void Refs(PackWriter& out, const Texts& texts) {
    out.Number(texts.size());
    for (const auto& text : texts) Ref(out, text);
  }

  // Writes the tag first, as the reader chooses by it what to read next, then recurses into lists
  // and objects. null, false and true are their tag alone.
  void Value(PackWriter& out, const json::Value& value) {
    switch (value.kind()) {
      case json::Value::Kind::kNull:
        out.Number(static_cast<std::uint64_t>(ValueTag::kNull));
        return;
      case json::Value::Kind::kBool:
        out.Number(static_cast<std::uint64_t>(value.as_bool() ? ValueTag::kTrue : ValueTag::kFalse));
        return;
      case json::Value::Kind::kNumber:
        out.Number(static_cast<std::uint64_t>(ValueTag::kNumber));
        out.Double(value.as_number());
        return;
      case json::Value::Kind::kString:
        out.Number(static_cast<std::uint64_t>(ValueTag::kString));
        Ref(out, value.as_string());
        return;
      case json::Value::Kind::kArray:
        out.Number(static_cast<std::uint64_t>(ValueTag::kArray));
        out.Number(value.size());
        for (const json::Value& item : value.items()) Value(out, item);
        return;
      case json::Value::Kind::kObject:
        out.Number(static_cast<std::uint64_t>(ValueTag::kObject));
        out.Number(value.size());
        for (const json::Member& member : value.members()) {
          Ref(out, member.key());
          Value(out, member.value());
        }
        return;
    }
  }

  // The order of writes here must stay that of Unpacker::Extensions: the bytes carry no field
  // names, so a swapped pair would be read as each other.
  void Extensions(PackWriter& out, const std::vector<Extension>& extensions) {
    out.Number(extensions.size());
    for (const Extension& ext : extensions) {
      Ref(out, ext.key);
      Ref(out, ext.raw);
      // Two independent bits: whether the raw text decodes is kept even when no value follows. The
      // reader needs kHasValue to know whether the next bytes are a value or the next extension.
      out.Number((ext.decodes ? kDecodes : 0) | (ext.value ? kHasValue : 0));
      if (ext.value) Value(out, *ext.value);
    }
  }

  // Writes the fields in the order Unpacker::Operation reads them; a field added to one must be
  // added to the other at the same place.
  void Operation(PackWriter& out, const openapi::Operation& op) {
    Ref(out, op.method);
    Ref(out, op.operation_id);
    Ref(out, op.summary);
    Ref(out, op.description);
    Refs(out, op.tags);
    out.Number(op.parameters.size());
    for (const Parameter& param : op.parameters) {
      Ref(out, param.name);
      Ref(out, param.in);
      Ref(out, param.description);
      // A required parameter with explode set to false and no schema gives 1 | 4 = 5; an optional
      // one with a schema and explode set to true gives 2 | 4 | 8 = 14.
      out.Number((param.required ? kRequired : 0) | (param.has_schema ? kHasSchema : 0) |
                 (param.explode ? kHasExplode : 0) | (param.explode.value_or(false) ? kExplode : 0));
      Refs(out, param.types);
      Refs(out, param.values);
      Ref(out, param.style);
    }
    out.Number(op.request_body ? 1 : 0);
    if (op.request_body) {
      Ref(out, op.request_body->description);
      out.Number(op.request_body->required ? 1 : 0);
      Extensions(out, op.request_body->extensions);
    }
    Extensions(out, op.extensions);
  }

  const std::string& area() const { return area_; }

 private:
  std::string area_;
  std::map<std::string, std::size_t, std::less<>> offsets_;
};

// Reads a reference to a text of `area`.
bool ReadRef(PackReader& in, std::string_view area, std::string_view& text) {
  std::size_t offset = 0;
  std::size_t size = 0;
  // The offset is checked first, so that the subtraction cannot wrap. In an area of 10 bytes an
  // offset of 7 leaves room for a size of at most 3; an offset of 10 is accepted with size 0, as
  // for an empty text at the end.
  if (!in.Size(offset, area.size()) || !in.Size(size, area.size() - offset)) return false;
  text = area.substr(offset, size);
  return true;
}

// Reads an operation's record, its texts by their place in the text area.
class Unpacker {
 public:
  Unpacker(std::string_view record, std::string_view area) : in_(record), area_(area) {}

  bool Ref(std::string_view& text) { return ReadRef(in_, area_, text); }
  // Copies the text, for fields that own their string; the overload above hands out a view into
  // the text area instead. Which one runs follows from the field's type.
  bool Ref(std::string& text) {
    std::string_view view;
    if (!Ref(view)) return false;
    text.assign(view);
    return true;
  }
  template <typename Text>
  bool Refs(std::vector<Text>& texts) {
    std::size_t count = 0;
    // Each item takes at least a byte: a damaged count asks for no more.
    if (!in_.Size(count, in_.left())) return false;
    texts.resize(count);
    for (Text& text : texts) {
      if (!Ref(text)) return false;
    }
    return true;
  }
  bool Flags(std::uint64_t& flags) { return in_.Number(flags); }

  // `depth` is 1 for an extension's outermost value and grows by one for each list or object
  // around an item. The limit bounds the recursion, so a damaged record cannot exhaust the stack.
  bool Value(json::Value& out, int depth) {
    if (depth > kMaxExtensionDepth) return false;
    std::uint64_t tag = 0;
    if (!in_.Number(tag)) return false;
    // The tag may be any number: one above kObject matches no case and ends at the false below the
    // switch.
    switch (static_cast<ValueTag>(tag)) {
      case ValueTag::kNull:
        out = json::Value();
        return true;
      case ValueTag::kFalse:
      case ValueTag::kTrue:
        out = json::Value::Bool(static_cast<ValueTag>(tag) == ValueTag::kTrue);
        return true;
      case ValueTag::kNumber: {
        double d = 0;
        if (!in_.Double(d)) return false;
        out = json::Value::Number(d);
        return true;
      }
      case ValueTag::kString: {
        std::string_view text;
        if (!Ref(text)) return false;
        out = json::Value::String(text);
        return true;
      }
      case ValueTag::kArray: {
        std::size_t count = 0;
        if (!in_.Size(count, in_.left())) return false;
        // The count was held to the bytes left, so a damaged one cannot ask for a huge list. The
        // items are made empty first, then filled in place in their packed order.
        std::vector<json::Value> items(count);
        for (json::Value& item : items) {
          if (!Value(item, depth + 1)) return false;
        }
        out = json::Value::Array(std::move(items));
        return true;
      }
      case ValueTag::kObject: {
        std::size_t count = 0;
        if (!in_.Size(count, in_.left())) return false;
        std::vector<std::pair<std::string, json::Value>> members(count);
        for (auto& [key, value] : members) {
          if (!Ref(key) || !Value(value, depth + 1)) return false;
        }
        out = json::Value::Object(std::move(members));
        return true;
      }
    }
    return false;
  }

  bool Extensions(std::vector<Extension>& out) {
    std::size_t count = 0;
    if (!in_.Size(count, in_.left())) return false;
    out.resize(count);
    for (Extension& ext : out) {
      std::uint64_t flags = 0;
      if (!Ref(ext.key) || !Ref(ext.raw) || !Flags(flags)) return false;
      ext.decodes = (flags & kDecodes) != 0;
      // The value is created inside the optional and filled there, starting at depth 1. Without
      // the bit the optional stays empty and no bytes are consumed.
      if ((flags & kHasValue) != 0 && !Value(ext.value.emplace(), 1)) return false;
    }
    return true;
  }

  // Mirrors Packer::Operation field by field. On failure `op` may be partly filled, so the caller
  // must drop it.
  bool Operation(openapi::Operation& op) {
    std::size_t params = 0;
    std::uint64_t has_body = 0;
    if (!Ref(op.method) || !Ref(op.operation_id) || !Ref(op.summary) || !Ref(op.description) || !Refs(op.tags) ||
        !in_.Size(params, in_.left())) {
      return false;
    }
    op.parameters.resize(params);
    for (Parameter& param : op.parameters) {
      std::uint64_t flags = 0;
      if (!Ref(param.name) || !Ref(param.in) || !Ref(param.description) || !Flags(flags) || !Refs(param.types) ||
          !Refs(param.values) || !Ref(param.style)) {
        return false;
      }
      param.required = (flags & kRequired) != 0;
      param.has_schema = (flags & kHasSchema) != 0;
      // Left unset when kHasExplode is missing, so a reader of the model can still tell "not
      // given" from false.
      if ((flags & kHasExplode) != 0) param.explode = (flags & kExplode) != 0;
    }
    if (!Flags(has_body)) return false;
    if (has_body != 0) {
      RequestBody& body = op.request_body.emplace();
      std::uint64_t required = 0;
      if (!Ref(body.description) || !Flags(required) || !Extensions(body.extensions)) return false;
      body.required = required != 0;
    }
    // The record must be used up exactly. Bytes left over mean that a count or length in it was
    // wrong, even if each single read succeeded.
    return Extensions(op.extensions) && in_.AtEnd();
  }

 private:
  PackReader in_;
  std::string_view area_;
};

base::Unexpected Damaged(std::string_view what) {
  return base::Fail("damaged packed description: " + std::string(what));
}

}  // namespace

// The high bit of a byte says that more follow. 300 becomes 0xAC 0x02: its low seven bits, 0x2C,
// with the high bit set, then 300 >> 7 = 2. Zero skips the loop and still takes one byte, so each
// number has at least one.
void PackWriter::Number(std::uint64_t n) {
  while (n >= 0x80) {
    bytes_ += static_cast<char>((n & 0x7F) | 0x80);
    n >>= 7;
  }
  bytes_ += static_cast<char>(n);
}

void PackWriter::Text(std::string_view text) {
  Number(text.size());
  bytes_ += text;
}

// The bytes are in the machine's own order, so a pack must be read on a machine of the same byte
// order as the one that wrote it.
void PackWriter::Double(double d) {
  char raw[sizeof d];
  std::memcpy(raw, &d, sizeof d);
  bytes_.append(raw, sizeof raw);
}

void PackWriter::Append(std::string_view bytes) { bytes_ += bytes; }

// Collects seven bits a byte, lowest first, until a byte without the high bit: 0xAC 0x02 gives
// 0x2C + (2 << 7) = 300.
bool PackReader::Number(std::uint64_t& n) {
  n = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    if (failed_ || rest_.empty()) return Fail();
    const auto byte = static_cast<unsigned char>(rest_.front());
    rest_.remove_prefix(1);
    // The tenth byte may hold only the top bit.
    if (shift == 63 && byte > 1) return Fail();
    // Widened before the shift, as a shift of an int could not reach the upper bits.
    n |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) return true;
  }
  return Fail();
}

bool PackReader::Size(std::size_t& n, std::size_t limit) {
  std::uint64_t number = 0;
  // Compared at 64 bits before the narrowing below, so a number too wide for size_t is refused
  // rather than cut. A number over the limit fails the reader for good, like a read past the end.
  if (!Number(number) || number > limit) return Fail();
  n = static_cast<std::size_t>(number);
  return true;
}

bool PackReader::Text(std::string_view& text) {
  std::uint64_t size = 0;
  // Checking the size against what is left keeps both calls below within the bytes.
  if (!Number(size) || size > rest_.size()) return Fail();
  text = rest_.substr(0, size);
  rest_.remove_prefix(size);
  return true;
}

bool PackReader::Double(double& d) {
  if (failed_ || rest_.size() < sizeof d) return Fail();
  // Copied rather than read through a pointer, as the eight bytes may start at any address.
  std::memcpy(&d, rest_.data(), sizeof d);
  rest_.remove_prefix(sizeof d);
  return true;
}

// Builds the parts in another order than it writes them. Operations and tables both add to the
// text area, so the area is complete only once both are done, yet it goes out before them because
// Open needs it to resolve their refs.
std::string Pack(const Document& doc, std::string_view note) {
  Packer texts;
  PackWriter records;
  std::vector<std::size_t> sizes;
  for (const PathItem& item : doc.paths) {
    for (const Operation& op : item.operations) {
      const std::size_t before = records.bytes().size();
      texts.Operation(records, op);
      // A record's length is known only after it is written, so the lengths are gathered here and
      // follow the records as a table.
      sizes.push_back(records.bytes().size() - before);
    }
  }
  PackWriter tables;
  texts.Ref(tables, doc.version);
  tables.Number(doc.paths.size());
  for (const PathItem& item : doc.paths) {
    texts.Ref(tables, item.path);
    tables.Number(item.operations.size());
  }
  tables.Text(records.bytes());
  for (std::size_t size : sizes) tables.Number(size);

  PackWriter out;
  out.Append(kMagic);
  out.Text(note);
  out.Text(texts.area());
  out.Append(tables.bytes());
  return out.Take();
}

base::Result<PackedDocument> PackedDocument::Open(std::string_view packed) {
  // For input shorter than the magic, substr gives a shorter view, which compares unequal and ends
  // here.
  if (packed.substr(0, kMagic.size()) != kMagic) return Damaged("not a packed description");
  PackReader in(packed.substr(kMagic.size()));
  PackedDocument doc;
  std::string_view records;
  std::size_t path_count = 0;
  if (!in.Text(doc.note_) || !in.Text(doc.texts_)) return Damaged("header cut short");
  // Each path takes at least a byte, so a count above the size of the whole input must be damaged;
  // the bound is checked before the resize below.
  if (!ReadRef(in, doc.texts_, doc.version_) || !in.Size(path_count, packed.size())) {
    return Damaged("header cut short");
  }
  doc.paths_.resize(path_count);
  std::size_t op_count = 0;
  for (Path& path : doc.paths_) {
    if (!ReadRef(in, doc.texts_, path.path) || !in.Size(path.op_count, packed.size())) {
      return Damaged("path table cut short");
    }
    // Operations are numbered through all paths: counts of 2, 0 and 3 give first operations 0, 2
    // and 2, and 5 in total.
    path.first_op = op_count;
    op_count += path.op_count;
  }
  // Each operation has at least a byte in the length table, so the total is checked before it
  // sizes ops_.
  if (op_count > packed.size() || !in.Text(records)) return Damaged("operation table cut short");
  doc.ops_.resize(op_count);
  // Only moves forward, as operations come in path order. With counts of 2, 0 and 3, operation 2
  // steps past path 0 and the empty path 1 to path 2. The loop stops in time because i stays below
  // the total of the counts.
  std::size_t path = 0;
  for (std::size_t i = 0; i < op_count; ++i) {
    while (i >= doc.paths_[path].first_op + doc.paths_[path].op_count) ++path;
    std::size_t size = 0;
    if (!in.Size(size, records.size())) return Damaged("operation table cut short");
    // Each record is the next `size` bytes of what is left of the records, so no offsets need
    // storing.
    doc.ops_[i] = Op{path, records.substr(0, size)};
    records.remove_prefix(size);
  }
  // Both must be used up: bytes behind the length table, or records that no length covers, mean
  // the tables disagree.
  if (!in.AtEnd() || !records.empty()) return Damaged("operation table does not match its records");
  return doc;
}

// A record is decoded and checked here on each call, so damage in one operation shows only when
// that one is read. The path is named in the error.
base::Result<Operation> PackedDocument::ReadOperation(const Op& op) const {
  Operation out;
  Unpacker in(op.record, texts_);
  if (!in.Operation(out)) return Damaged("operation record of " + std::string(paths_[op.path].path));
  return out;
}

base::Result<Document> PackedDocument::Read(std::span<const std::size_t> ops) const {
  Document doc;
  doc.version = std::string(version_);
  doc.paths.reserve(ops.size());
  for (std::size_t index : ops) {
    // The caller's numbers are checked before they index ops_. A number given twice is simply read
    // twice, into two path items.
    if (index >= ops_.size()) return Damaged("no operation " + std::to_string(index));
    auto op = ReadOperation(ops_[index]);
    if (!op) return base::Fail(op.error());
    PathItem& item = doc.paths.emplace_back();
    item.path = std::string(paths_[ops_[index].path].path);
    item.operations.push_back(std::move(*op));
  }
  return doc;
}

// Rebuilds the grouping by path from the ranges Open computed. A path without operations still
// gets its path item, with an empty list; the first damaged record fails the whole read.
base::Result<Document> PackedDocument::ReadAll() const {
  Document doc;
  doc.version = std::string(version_);
  doc.paths.reserve(paths_.size());
  for (const Path& path : paths_) {
    PathItem& item = doc.paths.emplace_back();
    item.path = std::string(path.path);
    item.operations.reserve(path.op_count);
    for (std::size_t i = path.first_op; i < path.first_op + path.op_count; ++i) {
      auto op = ReadOperation(ops_[i]);
      if (!op) return base::Fail(op.error());
      item.operations.push_back(std::move(*op));
    }
  }
  return doc;
}

}  // namespace openapi
