// The model of a description in a compact binary form: packed once (when
// the program is built, for its built-in description) and read back an
// operation at a time, in place, without parsing JSON. A start that needs
// a few operations then touches only their records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "openapi/document.hpp"

namespace openapi {

// Writes the records of a packed form: whole numbers in as many bytes as
// they need (seven bits a byte, low bits first), texts with their length
// in front, doubles as their eight bytes. A PackReader reads them back in
// the same order.
class PackWriter {
 public:
  void Number(std::uint64_t n);
  void Text(std::string_view text);
  void Double(double d);
  // Bytes as they are, such as what another writer wrote.
  void Append(std::string_view bytes);

  const std::string& bytes() const { return bytes_; }
  std::string Take() { return std::move(bytes_); }

 private:
  std::string bytes_;
};

// Reads what a PackWriter wrote. Texts are views of the bytes, which must
// outlive them. A read that would go past the end, or a number wider than
// 64 bits, fails: it returns false, and so does every read after it.
class PackReader {
 public:
  explicit PackReader(std::string_view bytes) : rest_(bytes) {}

  bool Number(std::uint64_t& n);
  // A number that must be at most `limit`; fails otherwise.
  bool Size(std::size_t& n, std::size_t limit);
  bool Text(std::string_view& text);
  bool Double(double& d);
  // How many bytes are left to read: a bound on any count still to come,
  // as every item takes at least one.
  std::size_t left() const { return rest_.size(); }
  // Whether every read so far succeeded and nothing is left.
  bool AtEnd() const { return !failed_ && rest_.empty(); }
  bool failed() const { return failed_; }

 private:
  bool Fail() {
    failed_ = true;
    rest_ = {};
    return false;
  }

  std::string_view rest_;
  bool failed_ = false;
};

// The packed form of `doc`: every text of its model, copies and views alike
// (its extensions' raw texts included), the decoded extension values (their
// numbers as doubles) and `note`, bytes of the caller's own that Open hands
// back. `doc.source` is not kept: a model read back has none.
std::string Pack(const Document& doc, std::string_view note = {});

// A packed model opened for reading. The models it reads view the packed
// bytes, which must outlive them.
class PackedDocument {
 public:
  // Checks the form's header and tables (not yet the records of the
  // operations). Fails with "damaged packed description: " and what is
  // wrong.
  static base::Result<PackedDocument> Open(std::string_view packed);

  std::string_view note() const { return note_; }
  std::size_t operation_count() const { return ops_.size(); }

  // The operations numbered in `ops` (0 for the first of the document, in
  // document order), each in a path item of its own, in the order given:
  // paths[i] holds operation ops[i] alone. Fails on a number past the last
  // operation or a damaged record.
  base::Result<Document> Read(std::span<const std::size_t> ops) const;
  // The whole model as it was packed.
  base::Result<Document> ReadAll() const;

 private:
  struct Path {
    std::string_view path;
    std::size_t first_op = 0;
    std::size_t op_count = 0;
  };
  struct Op {
    std::size_t path = 0;
    std::string_view record;
  };

  base::Result<Operation> ReadOperation(const Op& op) const;

  std::string_view note_;
  std::string_view texts_;
  std::string_view version_;
  std::vector<Path> paths_;
  std::vector<Op> ops_;
};

}  // namespace openapi
