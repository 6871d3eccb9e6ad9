#include "output/printers.hpp"

#include "base/text.hpp"
#include "base/width.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "json/decode.hpp"
#include "json/runs.hpp"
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

// Rows per run of an ordinary list: a long list is shared with a second
// thread a run at a time (a list held as text goes by its pieces).
constexpr std::size_t kRunRows = 4096;
// A run whose text outgrows this is left to the writing thread, which
// streams it (a wide column pads every row).
constexpr std::size_t kMaxRunText = std::size_t{4} << 20;

// Hands the rows of `value` to `task`: the elements of an array, a run at
// a time on two threads (json::RunInParallel), or one object as one row.
base::Status ForEachRun(const json::Value& value, json::RunTask& task) {
  if (value.is_object()) return task.Direct(0, std::span<const json::Value>(&value, 1));
  return json::RunInParallel(value, kRunRows, task);
}

// What the rows of a list hold: whether each is an object or null (else
// the list is printed as text), the columns (every key, in the order of
// first appearance), and for a table the widest cell of each column, in
// terminal columns. Gathered a run at a time; `holding` counts the rows
// that have each column, so that a column some row lacks (whose cell is
// then "<nil>") is known without another look at the rows.
struct Survey {
  bool rows_only = true;
  std::size_t rows = 0;
  std::vector<std::string> columns;
  std::vector<std::size_t> widths;
  std::vector<std::size_t> holding;
};

// Surveys one run of rows into `survey`, cell widths only with `widths`.
void SurveyRun(std::span<const json::Value> items, bool widths, bool terminal, Survey& survey) {
  survey = Survey{};
  for (const json::Value& item : items) {
    if (!item.is_object() && !item.is_null()) {
      survey.rows_only = false;
      return;
    }
  }
  survey.rows = items.size();
  std::unordered_map<std::string_view, std::size_t> positions;
  std::vector<std::size_t> row_columns;  // the column of each member of `previous`
  std::span<const json::Member> previous;
  std::string cell;
  for (const json::Value& item : items) {
    const std::span<const json::Member> members = item.members();
    if (members.empty()) continue;
    // Rows of a list mostly have the keys of the row before, in the same
    // order; a decoded list shares the key values themselves.
    if (members.size() != previous.size() ||
        !std::equal(members.begin(), members.end(), previous.begin(), [](const json::Member& a, const json::Member& b) {
          return a.key_identity() == b.key_identity();
        })) {
      row_columns.clear();
      for (const json::Member& m : members) {
        auto [at, added] = positions.emplace(m.key(), survey.columns.size());
        if (added) {
          survey.columns.emplace_back(m.key());
          survey.widths.push_back(0);
          survey.holding.push_back(0);
        }
        row_columns.push_back(at->second);
      }
      previous = members;
    }
    for (std::size_t i = 0; i < members.size(); ++i) {
      const std::size_t c = row_columns[i];
      ++survey.holding[c];
      if (!widths) continue;
      // A string is its own plain text, and no wider than it is long: one
      // no longer than the widest cell so far cannot widen the column
      // (on a terminal, its shown form may be longer).
      const json::Value& value = members[i].value();
      if (!terminal && value.is_string() && value.as_string().size() <= survey.widths[c]) continue;
      CellText(&value, terminal, cell);
      // A cell cannot take more columns than it has bytes.
      if (cell.size() > survey.widths[c]) survey.widths[c] = std::max(survey.widths[c], base::DisplayWidth(cell));
    }
  }
}

// The surveys of the runs of a list added up, in order.
class SurveyTotal {
 public:
  void Add(const Survey& run) {
    list_.rows_only = list_.rows_only && run.rows_only;
    if (!list_.rows_only) return;
    list_.rows += run.rows;
    for (std::size_t c = 0; c < run.columns.size(); ++c) {
      auto [at, added] = positions_.emplace(run.columns[c], list_.columns.size());
      if (added) {
        list_.columns.push_back(run.columns[c]);
        list_.widths.push_back(0);
        list_.holding.push_back(0);
      }
      const std::size_t to = at->second;
      list_.widths[to] = std::max(list_.widths[to], run.widths[c]);
      list_.holding[to] += run.holding[c];
    }
  }

  const Survey& list() const { return list_; }

 private:
  Survey list_;
  std::unordered_map<std::string, std::size_t> positions_;
};

// Surveys the runs of a list, on two threads, and adds them up in order.
class SurveyRuns final : public json::RunTask {
 public:
  SurveyRuns(bool widths, bool terminal) : widths_(widths), terminal_(terminal) {}

  bool Prepare(std::size_t /*run*/, std::span<const json::Value> items, std::size_t slot) override {
    SurveyRun(items, widths_, terminal_, slots_[slot]);
    return true;
  }
  base::Status Use(std::size_t /*run*/, std::size_t slot) override {
    total_.Add(slots_[slot]);
    return base::Ok();
  }
  base::Status Direct(std::size_t /*run*/, std::span<const json::Value> items) override {
    SurveyRun(items, widths_, terminal_, own_);
    total_.Add(own_);
    return base::Ok();
  }

  const Survey& list() const { return total_.list(); }

 private:
  bool widths_;
  bool terminal_;
  Survey slots_[2];
  Survey own_;
  SurveyTotal total_;
};

// Prints the rows of a list a line each, in order: the helper thread
// formats its runs into text, this thread formats and streams the others.
class RowRuns final : public json::RunTask {
 public:
  // Appends the line of a row (nullptr for a null row), without its end;
  // `cell` is room for a cell's text, one for each thread.
  using FormatRow = std::function<void(const json::Value* row, std::string& cell, std::string& line)>;

  RowRuns(LineSink& sink, base::Writer& out, FormatRow format) : sink_(sink), out_(out), format_(std::move(format)) {}

  bool Prepare(std::size_t /*run*/, std::span<const json::Value> items, std::size_t slot) override {
    std::string& text = slots_[slot];
    text.clear();
    for (const json::Value& item : items) {
      format_(item.is_null() ? nullptr : &item, cells_[slot], text);
      text.push_back('\n');
      if (text.size() > kMaxRunText) return false;
    }
    return true;
  }
  base::Status Use(std::size_t /*run*/, std::size_t slot) override {
    sink_.Drain();
    out_.Write(slots_[slot]);
    return base::Ok();
  }
  base::Status Direct(std::size_t /*run*/, std::span<const json::Value> items) override {
    for (const json::Value& item : items) {
      format_(item.is_null() ? nullptr : &item, own_cell_, sink_.buffer());
      sink_.EndLine();
    }
    return base::Ok();
  }

 private:
  LineSink& sink_;
  base::Writer& out_;
  FormatRow format_;
  std::string slots_[2];
  std::string cells_[2];
  std::string own_cell_;
};

// The survey of a list (or of one object as a one-row list).
base::Result<Survey> SurveyRows(const json::Value& value, bool widths, bool terminal) {
  SurveyRuns task(widths, terminal);
  TESSARO_TRY(ForEachRun(value, task));
  return task.list();
}

// Reads a varint written by TableSurvey::Totals::AppendVarint at `at`.
std::size_t ReadVarint(std::string_view data, std::size_t& at) {
  std::size_t n = 0;
  for (int shift = 0; at < data.size(); shift += 7) {
    const auto byte = static_cast<unsigned char>(data[at++]);
    n |= static_cast<std::size_t>(byte & 0x7F) << shift;
    if (byte < 0x80) break;
  }
  return n;
}

// PrintRows for rows whose cells were kept as text (TableSurvey): `stored`
// holds them, a row after another.
base::Status PrintRows(const json::Value& list, const Survey& survey, base::Writer& out, bool terminal,
                       const std::vector<std::string>* stored) {
  LineSink sink(out, kTableChunk);
  const std::vector<std::string>& columns = survey.columns;
  std::vector<std::string> headers(columns.size());
  std::vector<std::size_t> widths(columns.size());
  std::string nil;
  CellText(nullptr, terminal, nil);
  const std::size_t missing = base::DisplayWidth(nil);
  for (std::size_t c = 0; c < columns.size(); ++c) {
    headers[c] = ToUpper(columns[c]);
    if (terminal) ShowControlsIn(headers[c], base::Tabs::kShow);
    // Widths are terminal columns, the unit AppendPadded fills by.
    widths[c] = std::max(base::DisplayWidth(headers[c]), survey.widths[c]);
    if (survey.holding[c] < survey.rows) widths[c] = std::max(widths[c], missing);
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
  if (stored != nullptr) {
    std::vector<std::string_view> cells(columns.size());
    for (const std::string_view data : *stored) {
      std::size_t at = 0;
      while (at < data.size()) {
        std::fill(cells.begin(), cells.end(), std::string_view(nil));
        for (std::size_t column; (column = ReadVarint(data, at)) != 0;) {
          const std::size_t length = ReadVarint(data, at);
          if (column <= cells.size()) cells[column - 1] = data.substr(at, length);
          at += length;
        }
        for (std::size_t c = 0; c < columns.size(); ++c) {
          if (c) line.append("  ");
          AppendPadded(cells[c], widths[c], line);
        }
        sink.EndLine();
      }
    }
    return base::Ok();
  }
  RowRuns rows(sink, out, [&](const json::Value* row, std::string& cell, std::string& text) {
    for (std::size_t c = 0; c < columns.size(); ++c) {
      if (c) text.append("  ");
      CellText(Cell(row, c, columns[c]), terminal, cell);
      AppendPadded(cell, widths[c], text);
    }
  });
  return ForEachRun(list, rows);
}

}  // namespace

// The element told last is held apart until it is kept: the column of
// each of its members (a repeated key once, at its first place) and the
// width of the member's value there (its last value's, as the decoded
// object has it; 0 where it cannot widen the column).
struct TableSurvey::Totals {
  enum class Told { kNothing, kObject, kNull, kOther };

  Survey list;
  std::size_t told = 0;                                    // elements kept
  bool spoiled = false;                                    // kept without being told: not to be used
  std::unordered_map<std::string, std::size_t> positions;  // the column of each key
  Told pending = Told::kNothing;
  std::vector<std::size_t> row;       // the columns of the object told last
  std::vector<std::size_t> widths;    // beside `row`
  std::vector<std::size_t> previous;  // the columns of the object kept before
  std::vector<std::size_t> in_row;    // per column: the object (by `objects`) that had it last
  std::size_t objects = 0;
  std::size_t members = 0;  // members of the object told last, repeated keys too
  std::size_t at = 0;       // the place in `row` of the member told last
  std::string cell;
  // The cells of the rows kept, as printed but not padded, while they stay
  // within a share of the list's text (`read`, counted from what was
  // told): the table is then printed from them, without reading the list
  // again. Each row is its cells, each a varint of its column + 1, a
  // varint of its length and its text, and a 0 after the last; rows are
  // kept in blocks of about kStoreBlock bytes, which grow without copying.
  bool storing = true;
  std::vector<std::string> store;
  std::size_t stored = 0;          // bytes in `store`
  std::vector<std::string> texts;  // beside `row`
  std::size_t read = 0;

  std::size_t slack = 0;  // bytes allowed beyond the share, so that short lists are kept too
  static constexpr std::size_t kStoreBlock = std::size_t{1} << 20;

  static void AppendVarint(std::size_t n, std::string& out) {
    while (n >= 0x80) {
      out.push_back(static_cast<char>((n & 0x7F) | 0x80));
      n >>= 7;
    }
    out.push_back(static_cast<char>(n));
  }

  void StoreRow() {
    if (store.empty() || store.back().size() >= kStoreBlock) {
      store.emplace_back();
      store.back().reserve(kStoreBlock + kStoreBlock / 8);
    }
    std::string& block = store.back();
    const std::size_t before = block.size();
    for (std::size_t i = 0; i < row.size(); ++i) {
      AppendVarint(row[i] + 1, block);
      AppendVarint(texts[i].size(), block);
      block.append(texts[i]);
    }
    block.push_back('\0');
    stored += block.size() - before;
    // At most three quarters of the text read: with the text itself,
    // under twice the list's size.
    if (stored > slack + read / 4 * 3) StopStoring();
  }

  void StopStoring() {
    storing = false;
    std::vector<std::string>().swap(store);
  }

  std::size_t ColumnOf(std::string_view key) {
    // Objects of a list mostly have the keys of the one before, in the
    // same order: compared, not looked up.
    if (members < previous.size() && list.columns[previous[members]] == key) return previous[members];
    auto [place, added] = positions.emplace(std::string(key), list.columns.size());
    if (added) {
      list.columns.emplace_back(key);
      list.widths.push_back(0);
      list.holding.push_back(0);
      in_row.push_back(0);
    }
    return place->second;
  }
};

TableSurvey::TableSurvey(bool terminal, std::optional<std::size_t> cells_slack)
    : terminal_(terminal), totals_(std::make_unique<Totals>()) {
  totals_->storing = cells_slack.has_value();
  totals_->slack = cells_slack.value_or(0);
}
TableSurvey::~TableSurvey() = default;

void TableSurvey::BeginObject() {
  Totals& t = *totals_;
  t.pending = Totals::Told::kObject;
  t.row.clear();
  t.widths.clear();
  t.members = 0;
  ++t.objects;
}

void TableSurvey::Key(std::string_view key) {
  Totals& t = *totals_;
  if (!t.list.rows_only) return;
  const std::size_t c = t.ColumnOf(key);
  ++t.members;
  if (t.in_row[c] == t.objects) {  // a repeated key: its last value counts
    t.at = static_cast<std::size_t>(std::find(t.row.begin(), t.row.end(), c) - t.row.begin());
    t.widths[t.at] = 0;
    return;
  }
  t.in_row[c] = t.objects;
  t.at = t.row.size();
  t.row.push_back(c);
  t.widths.push_back(0);
  if (t.storing && t.texts.size() < t.row.size()) t.texts.emplace_back();
  t.read += key.size() + 4;
}

void TableSurvey::MemberValue(const json::Value& value) {
  Totals& t = *totals_;
  if (!t.list.rows_only) return;
  const std::size_t column_width = t.list.widths[t.row[t.at]];
  std::size_t& width = t.widths[t.at];
  width = 0;
  if (t.storing) {
    std::string& text = t.texts[t.at];
    CellText(&value, terminal_, text);
    t.read += value.is_string() ? value.as_string().size() + 2 : text.size();
    if (text.size() > column_width) width = base::DisplayWidth(text);
    return;
  }
  // As in SurveyRun: a string no longer than the widest cell so far cannot
  // widen the column, and a cell takes no more columns than it has bytes.
  if (!terminal_ && value.is_string() && value.as_string().size() <= column_width) return;
  CellText(&value, terminal_, t.cell);
  if (t.cell.size() > column_width) width = base::DisplayWidth(t.cell);
}

void TableSurvey::Element(const json::Value& element) {
  totals_->pending = element.is_null() ? Totals::Told::kNull : Totals::Told::kOther;
}

void TableSurvey::Keep() {
  Totals& t = *totals_;
  ++t.told;
  const Totals::Told kept = std::exchange(t.pending, Totals::Told::kNothing);
  if (!t.list.rows_only) return;
  switch (kept) {
    case Totals::Told::kObject:
      for (std::size_t i = 0; i < t.row.size(); ++i) {
        const std::size_t c = t.row[i];
        t.list.widths[c] = std::max(t.list.widths[c], t.widths[i]);
        ++t.list.holding[c];
      }
      ++t.list.rows;
      if (t.storing) t.StoreRow();
      std::swap(t.previous, t.row);
      break;
    case Totals::Told::kNull:
      ++t.list.rows;
      if (t.storing) {
        t.row.clear();
        t.StoreRow();
      }
      break;
    case Totals::Told::kOther:
      t.list.rows_only = false;
      t.StopStoring();
      break;
    case Totals::Told::kNothing:
      t.spoiled = true;
      break;
  }
}

base::Status CheckWritable(const json::Value& value) {
  // The decoder keeps numbers outside the double range as their text, so
  // a decoded document needs no walk.
  if (value.is_decoded_document()) return base::Ok();
  if (const json::Value* bad = FindNonFinite(value)) {
    return base::Fail("json: unsupported value: " + FormatNumber(bad->as_number()));
  }
  return base::Ok();
}

namespace {

// A list of objects (or nulls) is printed a run at a time: once to find
// its columns and their widths (unless `known` has them), once to print
// the rows. Anything else that is not one object or null is printed as
// text.
base::Status PrintTable(const json::Value& value, base::Writer& out, bool terminal, const Survey* known,
                        const std::vector<std::string>* stored = nullptr) {
  TESSARO_TRY(CheckWritable(value));
  if (value.is_object()) {
    PrintKeyValues(value, out, " ", 20, terminal);
    return base::Ok();
  }
  if (value.is_null()) {
    out.Write("No results.\n");
    return base::Ok();
  }
  if (!value.is_array()) {
    PrintText(value, out, terminal);
    return base::Ok();
  }
  base::Result<Survey> survey = known != nullptr ? base::Result<Survey>(*known) : SurveyRows(value, true, terminal);
  if (!survey) return base::Fail(survey.error());
  if (!survey->rows_only) {
    PrintText(value, out, terminal);
  } else if (survey->rows == 0) {
    out.Write("No results.\n");
  } else {
    TESSARO_TRY(PrintRows(value, *survey, out, terminal, stored));
  }
  return base::Ok();
}

}  // namespace

base::Status printTable(const json::Value& value, base::Writer& out, bool terminal) {
  return PrintTable(value, out, terminal, nullptr);
}

base::Status printTable(const json::Value& value, base::Writer& out, bool terminal, const TableSurvey& survey) {
  const json::TextList* list = value.text_list();
  const TableSurvey::Totals& totals = survey.totals();
  const bool whole = list != nullptr && survey.terminal() == terminal && totals.told == list->count && !totals.spoiled;
  if (!whole) return PrintTable(value, out, terminal, nullptr);
  return PrintTable(value, out, terminal, &totals.list, totals.storing ? &totals.store : nullptr);
}

// Like the table, a list (or one object, as a single row) is gone through
// twice: for its columns, then for the records; but a list held as text
// comes with its columns.
base::Status printCSV(const json::Value& value, base::Writer& out, bool terminal) {
  TESSARO_TRY(CheckWritable(value));
  if (value.is_null()) return base::Ok();
  if (!value.is_array() && !value.is_object()) {
    PrintText(value, out, terminal);
    return base::Ok();
  }
  // The decoder knows the columns of a list it holds as text.
  base::Result<Survey> survey = Survey{};
  if (const json::TextList* list = value.text_list()) {
    survey->rows_only = list->objects;
    survey->rows = list->count;
    survey->columns = list->keys;
  } else {
    survey = SurveyRows(value, false, terminal);
    if (!survey) return base::Fail(survey.error());
  }
  if (!survey->rows_only) {
    PrintText(value, out, terminal);
    return base::Ok();
  }
  if (survey->rows == 0) return base::Ok();
  LineSink sink(out, kCsvChunk);
  const std::vector<std::string>& columns = survey->columns;
  std::string& line = sink.buffer();
  std::string header;
  for (std::size_t c = 0; c < columns.size(); ++c) {
    if (c) line.push_back(',');
    if (terminal) {
      header.assign(columns[c]);
      ShowControlsIn(header, base::Tabs::kKeep);
      AppendCsvField(header, line);
    } else {
      AppendCsvField(columns[c], line);
    }
  }
  sink.EndLine();
  RowRuns rows(sink, out, [&](const json::Value* row, std::string& cell, std::string& text) {
    for (std::size_t c = 0; c < columns.size(); ++c) {
      if (c) text.push_back(',');
      cell.clear();
      if (const json::Value* value_in_cell = Cell(row, c, columns[c])) {
        AppendPlainText(*value_in_cell, cell);
        if (terminal) ShowControlsIn(cell, base::Tabs::kKeep);
      } else {
        cell.append("<nil>");
      }
      AppendCsvField(cell, text);
    }
  });
  return ForEachRun(value, rows);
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
