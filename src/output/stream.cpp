#include "output/stream.hpp"

#include <algorithm>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/text.hpp"
#include "json/decode.hpp"
#include "json/write.hpp"
#include "output/printers.hpp"
#include "output/text.hpp"
#include "output/yaml.hpp"

namespace output {

namespace {

// Writes JSON text, with C1 controls escaped when it goes to a terminal.
void WriteJSONText(std::string_view text, base::Writer& out, bool terminal) {
  if (terminal) {
    C1EscapingWriter escaping(out);
    escaping.Write(text);
    return;
  }
  out.Write(text);
}

// A stream that prints from decoded pages: a page given as text is decoded
// here, and either way the records to print reach Print.
class DecodingStream : public RecordStream {
 public:
  base::Status Add(std::string& page, const std::vector<std::string_view>& records) final {
    if (records.empty()) return base::Ok();
    auto value = json::DecodeTaking(page);
    if (!value) return base::Fail(value.error());
    return AddDecoded(*value, records.size());
  }
  bool Decodes() const final { return true; }
  base::Status AddDecoded(const json::Value& page, std::size_t count) final {
    const std::span<const json::Value> items = page.items();
    if (count == 0 || items.empty()) return base::Ok();
    return Print(items.first(std::min(count, items.size())));
  }

 protected:
  // The next records, at least one.
  virtual base::Status Print(std::span<const json::Value> records) = 0;
};

// The records' bytes between brackets.
class RawStream final : public RecordStream {
 public:
  RawStream(base::IOStreams& io, bool show_controls) : io_(io), show_(show_controls && io.stdout_is_tty) {}

  base::Status Add(std::string& /*page*/, const std::vector<std::string_view>& records) override {
    text_.clear();
    for (std::string_view record : records) {
      text_.push_back(any_ ? ',' : '[');
      any_ = true;
      text_.append(record);
    }
    Emit();
    return base::Ok();
  }

  base::Status End() override {
    text_.assign(any_ ? "]\n" : "[]\n");
    Emit();
    return base::Ok();
  }

 private:
  void Emit() {
    if (text_.empty()) return;
    if (show_ && base::HasControls(text_)) {
      io_.out.Write(base::ShowControls(text_));
    } else {
      io_.out.Write(text_);
    }
  }

  base::IOStreams& io_;
  bool show_;
  bool any_ = false;
  std::string text_;
};

// printJSON's indented array, one page at a time.
class JSONStream final : public DecodingStream {
 public:
  explicit JSONStream(base::IOStreams& io) : io_(io) {}

  base::Status End() override {
    WriteJSONText(any_ ? "\n]\n" : "[]\n", io_.out, io_.stdout_is_tty);
    return base::Ok();
  }

  bool TakesIndented() const override { return true; }
  base::Status AddIndented(std::string_view records) override {
    WriteJSONText(any_ ? "," : "[", io_.out, io_.stdout_is_tty);
    any_ = true;
    WriteJSONText(records, io_.out, io_.stdout_is_tty);
    return base::Ok();
  }

 private:
  base::Status Print(std::span<const json::Value> records) override {
    // The records as they stand in the indented list: "\n  A,\n  B".
    WriteJSONText(any_ ? "," : "[", io_.out, io_.stdout_is_tty);
    any_ = true;
    if (io_.stdout_is_tty) {
      C1EscapingWriter escaping(io_.out);
      json::WriteIndentedElements(records, escaping);
    } else {
      json::WriteIndentedElements(records, io_.out);
    }
    return base::Ok();
  }

  base::IOStreams& io_;
  bool any_ = false;
};

// printCSV's records, the header from the first page: the keys of its
// records in the order they first appear. The header is out before later
// pages arrive, so their new keys get no column; which ones were left out
// is said once on standard error when the list ends (or is cut short).
class CSVStream final : public DecodingStream {
 public:
  explicit CSVStream(base::IOStreams& io) : io_(io) {}
  ~CSVStream() override { ReportLeftOut(); }
  CSVStream(const CSVStream&) = delete;
  CSVStream& operator=(const CSVStream&) = delete;

  base::Status End() override {
    ReportLeftOut();
    return base::Ok();
  }

  bool TakesList() const override { return true; }

  // The same rows from records seen in place, whose objects show a
  // repeated key at each of its places: the row takes the key's last value,
  // as the decoded object has it.
  base::Status AddList(std::span<const json::ListValue> records) override {
    if (records.empty()) return base::Ok();
    text_.clear();
    if (!columns_) {
      std::vector<std::string_view> columns;
      std::unordered_set<std::string_view> known;
      for (const json::ListValue& record : records) {
        members_.clear();
        record.AppendMembers(members_);
        for (const auto& member : members_) {
          if (known.insert(member.first).second) columns.push_back(member.first);
        }
      }
      WriteHeader(columns);
    }
    const bool terminal = io_.stdout_is_tty;
    for (const json::ListValue& record : records) {
      ++seen_;
      if (!record.is_object() && !record.is_null()) return NotAnObject();
      members_.clear();
      record.AppendMembers(members_);
      NoteLeftOut(std::span<const ListMember>(members_));
      // Mostly each key is its column's, in order; else each column takes
      // the last member of its key.
      const bool in_place =
          members_.size() == columns_->size() && KeysMatchColumns(std::span<const ListMember>(members_));
      if (!in_place) {
        last_of_.clear();
        for (std::size_t m = 0; m < members_.size(); ++m) last_of_[members_[m].first] = m;
      }
      for (std::size_t c = 0; c < columns_->size(); ++c) {
        if (c) text_.push_back(',');
        cell_.clear();
        if (in_place) {
          AppendPlainText(members_[c].second, cell_, scratch_);
        } else if (auto found = last_of_.find((*columns_)[c]); found != last_of_.end()) {
          AppendPlainText(members_[found->second].second, cell_, scratch_);
        } else {
          cell_.append("<nil>");
        }
        AppendShown(cell_, terminal, text_);
      }
      text_.push_back('\n');
    }
    io_.out.Write(text_);
    return base::Ok();
  }

 private:
  // Names of left-out fields listed at most; past them, "and more".
  static constexpr std::size_t kListed = 20;

  base::Status Print(std::span<const json::Value> records) override {
    text_.clear();
    if (!columns_) {
      std::vector<const json::Value*> rows;
      rows.reserve(records.size());
      for (const json::Value& record : records) rows.push_back(record.is_object() ? &record : nullptr);
      WriteHeader(ColumnsOf(rows));
    }
    const bool terminal = io_.stdout_is_tty;
    for (const json::Value& record : records) {
      ++seen_;
      if (!record.is_object() && !record.is_null()) return NotAnObject();
      const std::span<const json::Member> members = record.members();
      NoteLeftOut(members);
      for (std::size_t c = 0; c < columns_->size(); ++c) {
        if (c) text_.push_back(',');
        // Records of a list mostly have their keys in the same order as the
        // first one: the member at the column's own place is tried first.
        const std::string& column = (*columns_)[c];
        const json::Value* cell = nullptr;
        if (c < members.size() && members[c].key() == column) {
          cell = &members[c].value();
        } else if (record.is_object()) {
          cell = record.Find(column);
        }
        cell_.clear();
        if (cell == nullptr) {
          cell_.append("<nil>");
        } else {
          AppendPlainText(*cell, cell_);
        }
        AppendShown(cell_, terminal, text_);
      }
      text_.push_back('\n');
    }
    io_.out.Write(text_);
    return base::Ok();
  }

  using ListMember = std::pair<std::string_view, json::ListValue>;

  static std::string_view KeyOf(const json::Member& member) { return member.key(); }
  static std::string_view KeyOf(const ListMember& member) { return member.first; }

  // The columns, `columns` copied, and the header line written to text_.
  void WriteHeader(const std::vector<std::string_view>& columns) {
    const bool terminal = io_.stdout_is_tty;
    columns_.emplace();
    columns_->reserve(columns.size());
    left_out_.reserve(kListed);
    for (std::string_view key : columns) {
      columns_->emplace_back(key);
      known_.insert(columns_->back());
    }
    for (std::size_t c = 0; c < columns_->size(); ++c) {
      if (c) text_.push_back(',');
      AppendShown((*columns_)[c], terminal, text_);
    }
    text_.push_back('\n');
  }

  base::Status NotAnObject() const {
    return base::Fail("record " + std::to_string(seen_) + " is not an object, which CSV cannot show");
  }

  static void AppendShown(std::string_view field, bool terminal, std::string& out) {
    if (terminal && base::HasControls(field)) {
      AppendCsvField(base::ShowControls(field), out);
    } else {
      AppendCsvField(field, out);
    }
  }

  // Remembers the record's keys that have no column.
  template <typename MemberType>
  void NoteLeftOut(std::span<const MemberType> members) {
    if (members.size() <= columns_->size() && KeysMatchColumns(members)) return;
    for (const MemberType& m : members) {
      if (known_.contains(KeyOf(m))) continue;
      if (left_out_.size() == kListed) {
        more_left_out_ = true;
        continue;
      }
      left_out_.emplace_back(KeyOf(m));
      known_.insert(left_out_.back());
    }
  }

  // Whether each key is its column's, in order: the common case, checked
  // without a lookup.
  template <typename MemberType>
  bool KeysMatchColumns(std::span<const MemberType> members) const {
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (KeyOf(members[i]) != (*columns_)[i]) return false;
    }
    return true;
  }

  void ReportLeftOut() {
    if (left_out_.empty() || reported_) return;
    reported_ = true;
    std::string names;
    for (const std::string& name : left_out_) {
      if (!names.empty()) names.append(", ");
      names.append(name);
    }
    if (more_left_out_) names.append(" and more");
    if (io_.stderr_is_tty && base::HasControls(names)) names = base::ShowControls(names);
    io_.out.Flush();
    io_.err.Write(
        "Warning: fields that first appear after the first page are not in the CSV (its columns come "
        "from the first page): " +
        names + ". Use --json to get every field, or --jq to choose them.\n");
  }

  base::IOStreams& io_;
  std::optional<std::vector<std::string>> columns_;
  // Column names, then the left-out names: views of the strings in those
  // lists, whose elements never move (each list reserves its room first).
  std::unordered_set<std::string_view> known_;
  std::vector<std::string> left_out_;
  bool more_left_out_ = false;
  bool reported_ = false;
  std::size_t seen_ = 0;  // records printed or refused
  std::string text_;
  std::string cell_;
  std::vector<ListMember> members_;                            // of the record being printed from a list read quickly
  std::unordered_map<std::string_view, std::size_t> last_of_;  // its keys' last places
  ListTextScratch scratch_;
};

// printYAML's sequence, one item at a time.
class YAMLStream final : public DecodingStream {
 public:
  explicit YAMLStream(base::IOStreams& io) : io_(io) {}

  base::Status End() override {
    TESSARO_TRY(Begin());
    return writer_->Finish();
  }

 private:
  base::Status Print(std::span<const json::Value> records) override {
    TESSARO_TRY(Begin());
    for (const json::Value& record : records) TESSARO_TRY(writer_->Item(record));
    return base::Ok();
  }

  base::Status Begin() {
    if (writer_) return base::Ok();
    auto started = YamlSequenceWriter::Start(io_.out);
    if (!started) return base::Fail(started.error());
    writer_.emplace(std::move(*started));
    return base::Ok();
  }

  base::IOStreams& io_;
  std::optional<YamlSequenceWriter> writer_;
};

// Keeps every record and prints the merged list at the end.
class MergingStream final : public RecordStream {
 public:
  explicit MergingStream(base::IOStreams& io) : io_(io) {}

  bool Holds() const override { return true; }

  base::Status Add(std::string& /*page*/, const std::vector<std::string_view>& records) override {
    merged_.Add(records);
    return base::Ok();
  }

  base::Status End() override {
    auto value = json::DecodeTaking(merged_.Close());
    if (!value) return base::Fail(value.error());
    return PrintAs(Format::kTable, *value, io_.out, io_.stdout_is_tty);
  }

 private:
  base::IOStreams& io_;
  MergedList merged_;
};

}  // namespace

base::Status RecordStream::AddDecoded(const json::Value& /*page*/, std::size_t /*count*/) {
  return base::Fail("this list printer takes no decoded pages");
}

base::Status RecordStream::AddIndented(std::string_view /*records*/) {
  return base::Fail("this list printer takes no indented records");
}

base::Status RecordStream::AddList(std::span<const json::ListValue> /*records*/) {
  return base::Fail("this list printer takes no lists read quickly");
}

void MergedList::Add(const std::vector<std::string_view>& records) {
  for (std::string_view record : records) {
    text_.push_back(text_.empty() ? '[' : ',');
    text_.append(record);
  }
}

std::string& MergedList::Close() {
  text_.append(text_.empty() ? "[]" : "]");
  return text_;
}

RecordForm FormOf(Format format) {
  switch (format) {
    case Format::kJSON:
      return RecordForm::kJSON;
    case Format::kCSV:
      return RecordForm::kCSV;
    case Format::kYAML:
      return RecordForm::kYAML;
    case Format::kTable:
      break;
  }
  return RecordForm::kTable;
}

std::unique_ptr<RecordStream> NewRecordStream(RecordForm form, base::IOStreams& io) {
  switch (form) {
    case RecordForm::kAgent:
      return std::make_unique<RawStream>(io, false);
    case RecordForm::kRaw:
      return std::make_unique<RawStream>(io, true);
    case RecordForm::kJSON:
      return std::make_unique<JSONStream>(io);
    case RecordForm::kCSV:
      return std::make_unique<CSVStream>(io);
    case RecordForm::kYAML:
      return std::make_unique<YAMLStream>(io);
    case RecordForm::kTable:
      break;
  }
  return std::make_unique<MergingStream>(io);
}

}  // namespace output
