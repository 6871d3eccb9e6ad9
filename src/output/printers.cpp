#include "output/printers.hpp"

#include "base/text.hpp"
#include "base/width.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <span>
#include <unordered_set>
#include <vector>

#include "json/decode.hpp"
#include "json/write.hpp"
#include "output/text.hpp"

namespace output {

namespace {

const json::Value* FindNonFinite(const json::Value& value) {
  switch (value.kind()) {
    case json::Value::Kind::kNumber:
      // Number text kept as received (1e400) is written as it is.
      return !value.number_literal().empty() || std::isfinite(value.as_number()) ? nullptr : &value;
    case json::Value::Kind::kArray:
      for (const json::Value& item : value.items()) {
        if (const json::Value* bad = FindNonFinite(item)) return bad;
      }
      return nullptr;
    case json::Value::Kind::kObject:
      for (const json::Member& m : value.members()) {
        if (const json::Value* bad = FindNonFinite(m.value())) return bad;
      }
      return nullptr;
    default:
      return nullptr;
  }
}

// Collects output and hands it to the Writer in pieces of about kChunk bytes.
class LineSink {
 public:
  explicit LineSink(base::Writer& out, std::size_t chunk) : out_(out), chunk_(chunk) {}
  ~LineSink() { Drain(); }
  LineSink(const LineSink&) = delete;
  LineSink& operator=(const LineSink&) = delete;

  std::string& buffer() { return buffer_; }
  void EndLine() {
    buffer_.push_back('\n');
    if (buffer_.size() >= chunk_) Drain();
  }
  void Drain() {
    if (!buffer_.empty()) out_.Write(buffer_);
    buffer_.clear();
  }

 private:
  base::Writer& out_;
  std::size_t chunk_;
  std::string buffer_;
};

constexpr std::size_t kTableChunk = 64 * 1024;
constexpr std::size_t kCsvChunk = 4096;

enum class Shape { kList, kObject, kText };

// The shape a value takes for the printers. Rows point into the value; a
// null row stands for an object without members.
struct Shaped {
  Shape shape = Shape::kText;
  std::vector<const json::Value*> rows;
};

Shaped Normalise(const json::Value& value) {
  Shaped shaped;
  if (value.is_null()) {
    shaped.shape = Shape::kList;
    return shaped;
  }
  if (value.is_array()) {
    for (const json::Value& item : value.items()) {
      if (!item.is_object() && !item.is_null()) return shaped;  // text
    }
    shaped.shape = Shape::kList;
    shaped.rows.reserve(value.size());
    for (const json::Value& item : value.items()) shaped.rows.push_back(item.is_null() ? nullptr : &item);
    return shaped;
  }
  if (value.is_object()) {
    shaped.shape = Shape::kObject;
    shaped.rows.push_back(&value);
  }
  return shaped;
}

void PrintText(const json::Value& value, base::Writer& out, bool terminal) {
  if (terminal) {
    C1EscapingWriter escaping(out);
    json::WriteCompact(value, escaping);
    escaping.Write("\n");
    return;
  }
  json::WriteCompact(value, out);
  out.Write("\n");
}

// Makes `text` safe for a terminal in place; checks first, since nearly all
// text has no control characters.
void ShowControlsIn(std::string& text, base::Tabs tabs) {
  if (base::HasControls(text, tabs)) text = base::ShowControls(text, tabs);
}

// Appends `text`, made safe for a terminal when `terminal`.
void AppendShown(std::string_view text, bool terminal, base::Tabs tabs, std::string& out) {
  if (terminal && base::HasControls(text, tabs)) {
    out.append(base::ShowControls(text, tabs));
  } else {
    out.append(text);
  }
}

}  // namespace

std::vector<std::string_view> ColumnsOf(std::span<const json::Value* const> rows) {
  std::vector<std::string_view> columns;
  std::unordered_set<std::string_view> known;
  std::span<const json::Member> previous;
  for (const json::Value* row : rows) {
    if (row == nullptr) continue;
    const std::span<const json::Member> members = row->members();
    // Rows of a list mostly have the keys of the row before, in the same
    // order; a decoded list shares the key values themselves.
    if (members.size() == previous.size() &&
        std::equal(members.begin(), members.end(), previous.begin(),
                   [](const json::Member& a, const json::Member& b) { return a.key_identity() == b.key_identity(); })) {
      continue;
    }
    previous = members;
    for (const json::Member& m : members) {
      if (known.insert(m.key()).second) columns.push_back(m.key());
    }
  }
  return columns;
}

namespace {

// The row's value for column `index`; rows usually share the first row's
// member order, so the same position is tried before a search.
const json::Value* Cell(const json::Value* row, std::size_t index, std::string_view key) {
  if (row == nullptr) return nullptr;
  auto members = row->members();
  if (index < members.size() && members[index].key() == key) return &members[index].value();
  return row->Find(key);
}

// Replaces `out` with the cell's plain text, made safe for a terminal when
// `terminal`.
void CellText(const json::Value* cell, bool terminal, std::string& out) {
  out.clear();
  if (cell == nullptr) {
    out.append("<nil>");
    return;
  }
  AppendPlainText(*cell, out);
  if (terminal) ShowControlsIn(out, base::Tabs::kShow);
}

void PrintKeyValues(const json::Value& object, base::Writer& out, std::string_view separator, std::size_t key_width,
                    bool terminal) {
  LineSink sink(out, kTableChunk);
  std::string text;
  // A tab in a padded key would break the alignment.
  const base::Tabs key_tabs = key_width > 0 ? base::Tabs::kShow : base::Tabs::kKeep;
  for (const json::Member& m : object.members()) {
    if (terminal) {
      text.assign(m.key());
      ShowControlsIn(text, key_tabs);
      AppendPadded(text, key_width, sink.buffer());
    } else {
      AppendPadded(m.key(), key_width, sink.buffer());
    }
    sink.buffer().append(separator);
    if (terminal) {
      text.clear();
      AppendPlainText(m.value(), text);
      AppendShown(text, true, base::Tabs::kKeep, sink.buffer());
    } else {
      AppendPlainText(m.value(), sink.buffer());
    }
    sink.EndLine();
  }
}

void PrintRows(const std::vector<const json::Value*>& rows, base::Writer& out, bool terminal) {
  LineSink sink(out, kTableChunk);
  const std::vector<std::string_view> columns = ColumnsOf(rows);
  std::vector<std::string> headers(columns.size());
  std::vector<std::size_t> widths(columns.size());
  for (std::size_t c = 0; c < columns.size(); ++c) {
    headers[c] = ToUpper(columns[c]);
    if (terminal) ShowControlsIn(headers[c], base::Tabs::kShow);
    widths[c] = base::DisplayWidth(headers[c]);
  }
  // Widths are terminal columns, the unit AppendPadded fills by.
  std::string cell;
  for (const json::Value* row : rows) {
    for (std::size_t c = 0; c < columns.size(); ++c) {
      CellText(Cell(row, c, columns[c]), terminal, cell);
      // A cell cannot take more columns than it has bytes.
      if (cell.size() > widths[c]) widths[c] = std::max(widths[c], base::DisplayWidth(cell));
    }
  }
  std::string& line = sink.buffer();
  for (std::size_t c = 0; c < columns.size(); ++c) {
    if (c) line.append("  ");
    AppendPadded(headers[c], widths[c], line);
  }
  sink.EndLine();
  for (std::size_t c = 0; c < columns.size(); ++c) {
    if (c) line.append("  ");
    line.append(widths[c], '-');
  }
  sink.EndLine();
  for (const json::Value* row : rows) {
    for (std::size_t c = 0; c < columns.size(); ++c) {
      if (c) line.append("  ");
      CellText(Cell(row, c, columns[c]), terminal, cell);
      AppendPadded(cell, widths[c], line);
    }
    sink.EndLine();
  }
}

}  // namespace

base::Status CheckWritable(const json::Value& value) {
  // The decoder keeps numbers outside the double range as their text, so
  // a decoded document needs no walk.
  if (value.is_decoded_document()) return base::Ok();
  if (const json::Value* bad = FindNonFinite(value)) {
    return base::Fail("json: unsupported value: " + FormatNumber(bad->as_number()));
  }
  return base::Ok();
}

base::Status printTable(const json::Value& value, base::Writer& out, bool terminal) {
  TESSARO_TRY(CheckWritable(value));
  Shaped shaped = Normalise(value);
  switch (shaped.shape) {
    case Shape::kText:
      PrintText(value, out, terminal);
      break;
    case Shape::kObject:
      PrintKeyValues(value, out, " ", 20, terminal);
      break;
    case Shape::kList:
      if (shaped.rows.empty()) {
        out.Write("No results.\n");
      } else {
        PrintRows(shaped.rows, out, terminal);
      }
      break;
  }
  return base::Ok();
}

base::Status printCSV(const json::Value& value, base::Writer& out, bool terminal) {
  TESSARO_TRY(CheckWritable(value));
  Shaped shaped = Normalise(value);
  if (shaped.shape == Shape::kText) {
    PrintText(value, out, terminal);
    return base::Ok();
  }
  if (shaped.rows.empty()) return base::Ok();
  LineSink sink(out, kCsvChunk);
  const std::vector<std::string_view> columns = ColumnsOf(shaped.rows);
  std::string& line = sink.buffer();
  std::string cell;
  for (std::size_t c = 0; c < columns.size(); ++c) {
    if (c) line.push_back(',');
    if (terminal) {
      cell.assign(columns[c]);
      ShowControlsIn(cell, base::Tabs::kKeep);
      AppendCsvField(cell, line);
    } else {
      AppendCsvField(columns[c], line);
    }
  }
  sink.EndLine();
  for (const json::Value* row : shaped.rows) {
    for (std::size_t c = 0; c < columns.size(); ++c) {
      if (c) line.push_back(',');
      cell.clear();
      if (const json::Value* value_in_cell = Cell(row, c, columns[c])) {
        AppendPlainText(*value_in_cell, cell);
        if (terminal) ShowControlsIn(cell, base::Tabs::kKeep);
      } else {
        cell.append("<nil>");
      }
      AppendCsvField(cell, line);
    }
    sink.EndLine();
  }
  return base::Ok();
}

base::Status printTable(const json::Value& value, base::Writer& out) { return printTable(value, out, false); }
base::Status printCSV(const json::Value& value, base::Writer& out) { return printCSV(value, out, false); }

namespace {

// White space as a leading character: the ASCII spaces, NEL, NBSP and the
// other Unicode white-space characters.
bool IsLeadingSpace(std::string_view field) {
  const auto c = static_cast<unsigned char>(field[0]);
  if (c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' ') return true;
  if (c < 0x80) return false;
  const std::size_t n = base::Utf8SequenceLength(field);
  if (n < 2) return false;
  const std::string_view seq = field.substr(0, n);
  static constexpr std::string_view kSpaces[] = {
      "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\xA8",
      "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
  };
  for (std::string_view space : kSpaces) {
    if (seq == space) return true;
  }
  // U+2000 to U+200A.
  return n == 3 && c == 0xE2 && static_cast<unsigned char>(seq[1]) == 0x80 &&
         static_cast<unsigned char>(seq[2]) >= 0x80 && static_cast<unsigned char>(seq[2]) <= 0x8A;
}

}  // namespace

C1EscapingWriter::~C1EscapingWriter() {
  if (pending_lead_) out_.Write("\xC2");
}

void C1EscapingWriter::Write(std::string_view data) {
  static constexpr char kHex[] = "0123456789abcdef";
  if (data.empty()) return;
  std::size_t i = 0;
  if (pending_lead_) {
    pending_lead_ = false;
    const auto next = static_cast<unsigned char>(data[0]);
    if (next >= 0x80 && next <= 0x9F) {
      const char escape[] = {'\\', 'u', '0', '0', kHex[next >> 4], kHex[next & 0xF]};
      out_.Write({escape, sizeof escape});
      i = 1;
    } else {
      out_.Write("\xC2");
    }
  }
  std::size_t copied = i;
  while (i < data.size()) {
    const void* found = std::memchr(data.data() + i, 0xC2, data.size() - i);
    if (found == nullptr) break;
    i = static_cast<std::size_t>(static_cast<const char*>(found) - data.data());
    if (i + 1 == data.size()) {
      out_.Write(data.substr(copied, i - copied));
      pending_lead_ = true;
      return;
    }
    const auto next = static_cast<unsigned char>(data[i + 1]);
    if (next >= 0x80 && next <= 0x9F) {
      out_.Write(data.substr(copied, i - copied));
      const char escape[] = {'\\', 'u', '0', '0', kHex[next >> 4], kHex[next & 0xF]};
      out_.Write({escape, sizeof escape});
      i += 2;
      copied = i;
    } else {
      i += 1;
    }
  }
  out_.Write(data.substr(copied));
}

void C1EscapingWriter::Flush() {
  if (pending_lead_) {
    pending_lead_ = false;
    out_.Write("\xC2");
  }
  out_.Flush();
}

bool CsvFieldNeedsQuotes(std::string_view field) {
  if (field.empty()) return false;
  if (field == "\\.") return true;
  static constexpr auto kSpecial = [] {
    std::array<bool, 256> special{};
    for (char c : std::string_view(",\"\r\n")) special[static_cast<unsigned char>(c)] = true;
    return special;
  }();
  for (char c : field) {
    if (kSpecial[static_cast<unsigned char>(c)]) return true;
  }
  return IsLeadingSpace(field);
}

void AppendCsvField(std::string_view field, std::string& out) {
  if (!CsvFieldNeedsQuotes(field)) {
    out.append(field);
    return;
  }
  out.push_back('"');
  for (char c : field) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

}  // namespace output
