/*
 * Checks the packed form of an OpenAPI model: Pack turns a loaded Document into bytes,
 * PackedDocument::Open checks them, and ReadAll or Read builds a Document again. Equality is
 * judged on text, since the Show overloads print a model field by field and the two printouts are
 * compared. Other tests pick single operations by index, cut or change the bytes, and use
 * PackWriter and PackReader directly. Values have to be read in the order they were written, with
 * the matching call for each.
 */
#include "openapi/packed.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

using openapi::Document;

// Binary mode keeps line ends as they are, so the text handed to the loader is the same on each
// platform.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The descriptions the program knows of: the built-in one, the end-to-end
// fixtures and the fuzz seeds.
std::vector<std::filesystem::path> Descriptions() {
  const std::filesystem::path root = TESSARO_SOURCE_DIR;
  std::vector<std::filesystem::path> out = {root / "src/cmd/api.json"};
  for (const char* dir : {"tests/e2e/fixtures/openapi", "fuzz/seeds/openapi"}) {
    for (const auto& entry : std::filesystem::directory_iterator(root / dir)) out.push_back(entry.path());
  }
  return out;
}

// Appends to the caller's stream; `out << ' '` is evaluated first and yields that same stream for
// the nested call. The result is for comparison only and is not JSON, as strings are written
// without escapes.
void Show(const json::Value& value, std::ostream& out) {
  switch (value.kind()) {
    case json::Value::Kind::kNull:
      out << "null";
      return;
    case json::Value::Kind::kBool:
      out << (value.as_bool() ? "true" : "false");
      return;
    case json::Value::Kind::kNumber:
      out << value.as_number();
      return;
    case json::Value::Kind::kString:
      out << '"' << value.as_string() << '"';
      return;
    case json::Value::Kind::kArray:
      out << '[';
      for (const auto& item : value.items()) Show(item, out << ' ');
      out << ']';
      return;
    case json::Value::Kind::kObject:
      out << '{';
      for (const auto& member : value.members()) Show(member.value(), out << ' ' << member.key() << ':');
      out << '}';
      return;
  }
}

void Show(const std::vector<openapi::Extension>& extensions, std::ostream& out) {
  for (const auto& ext : extensions) {
    out << "    ext " << ext.key << " raw=" << ext.raw << " decodes=" << ext.decodes << " value=";
    // A value that was not kept prints nothing after "value=", which sets it apart from a kept
    // null, printed as "null".
    if (ext.value) Show(*ext.value, out);
    out << '\n';
  }
}

// Every field of a model, one per line.
std::string Show(const Document& doc) {
  // The round-trip test sees only what is printed here, so a new field of the model has to be
  // added to this text to be compared.
  std::ostringstream out;
  out << "version " << doc.version << '\n';
  for (const auto& item : doc.paths) {
    out << "path " << item.path << '\n';
    for (const auto& op : item.operations) {
      out << "  op " << op.method << " id=" << op.operation_id << " summary=" << op.summary
          << " description=" << op.description << " tags=";
      for (const auto& tag : op.tags) out << tag << ',';
      out << '\n';
      for (const auto& p : op.parameters) {
        // `explode` has three states, and "none" keeps an absent member apart from an explicit
        // false.
        out << "    param " << p.name << " in=" << p.in << " description=" << p.description
            << " required=" << p.required << " schema=" << p.has_schema << " style=" << p.style
            << " explode=" << (p.explode ? (*p.explode ? "true" : "false") : "none") << " types=";
        for (const auto& type : p.types) out << type << ',';
        out << " values=";
        for (const auto& value : p.values) out << value << ',';
        out << '\n';
      }
      if (op.request_body) {
        out << "    body description=" << op.request_body->description << " required=" << op.request_body->required
            << '\n';
        Show(op.request_body->extensions, out);
      }
      Show(op.extensions, out);
    }
  }
  return out.str();
}

TEST(PackTest, ReadsBackEveryFieldOfEveryDescription) {
  for (const auto& path : Descriptions()) {
    SCOPED_TRACE(path.string());
    const std::string text = ReadFile(path);
    // With the extension values decoded and kept, and with them only checked.
    for (std::string_view prefix : {"x-cli-", ""}) {
      auto doc = openapi::LoadV3(text, 0, prefix);
      if (!doc) continue;  // a seed of the fuzz target that is refused
      const std::string packed = openapi::Pack(*doc, "note");
      auto opened = openapi::PackedDocument::Open(packed);
      ASSERT_TRUE(opened.has_value()) << opened.error().message;
      EXPECT_EQ(opened->note(), "note");
      auto read = opened->ReadAll();
      ASSERT_TRUE(read.has_value()) << read.error().message;
      EXPECT_EQ(Show(*read), Show(*doc));
      // The source text is not part of the packed form, and Show leaves it out, so it is checked
      // separately.
      EXPECT_TRUE(read->source.empty());
    }
  }
}

TEST(PackTest, ReadsChosenOperationsEachInAPathItemOfItsOwn) {
  auto doc = openapi::LoadV3(R"({"openapi": "3.1.0", "paths": {
      "/a": {"get": {"operationId": "a1"}, "post": {"operationId": "a2", "x-cli-name": "make"}},
      "/b": {},
      "/c/{id}": {"delete": {"operationId": "c1", "parameters": [{"name": "id", "in": "path", "required": true}]}}}})",
                             0, "x-cli-");
  ASSERT_TRUE(doc.has_value());
  const std::string packed = openapi::Pack(*doc);
  auto opened = openapi::PackedDocument::Open(packed);
  ASSERT_TRUE(opened.has_value());
  ASSERT_EQ(opened->operation_count(), 3u);
  // Operations are numbered through the whole document: a1 is 0, a2 is 1 and, since "/b" has none,
  // c1 is 2. The result follows the order asked for and repeats a repeated index.
  const std::size_t chosen[] = {2, 0, 2};
  auto read = opened->Read(chosen);
  ASSERT_TRUE(read.has_value()) << read.error().message;
  ASSERT_EQ(read->paths.size(), 3u);
  const char* const want[][2] = {{"/c/{id}", "c1"}, {"/a", "a1"}, {"/c/{id}", "c1"}};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(read->paths[i].path, want[i][0]);
    ASSERT_EQ(read->paths[i].operations.size(), 1u);
    EXPECT_EQ(read->paths[i].operations[0].operation_id, want[i][1]);
  }
  EXPECT_EQ(read->paths[0].operations[0].parameters.at(0).name, "id");
  // The valid indexes are 0 to 2, so 3 is the first one past the end.
  const std::size_t past[] = {3};
  auto missing = opened->Read(past);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message, "damaged packed description: no operation 3");
}

TEST(PackTest, DamagedFormsAreRefusedNotRead) {
  auto doc =
      openapi::LoadV3(ReadFile(std::filesystem::path(TESSARO_SOURCE_DIR) / "fuzz/seeds/openapi/wild.json"), 0, "x-");
  ASSERT_TRUE(doc.has_value());
  const std::string packed = openapi::Pack(*doc, "note");
  // Cut short anywhere, the form no longer opens.
  for (std::size_t size = 0; size < packed.size(); ++size) {
    SCOPED_TRACE(size);
    auto opened = openapi::PackedDocument::Open(std::string_view(packed).substr(0, size));
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().message.rfind("damaged packed description: ", 0), 0u) << opened.error().message;
  }
  // Any byte changed opens or not, and reads or not, but within the bytes.
  for (std::size_t at = 0; at < packed.size(); ++at) {
    // The masks change the lowest bit, the highest bit and all bits of a byte. The highest bit
    // matters for numbers, where it says that another byte follows.
    for (int flip : {0x01, 0x80, 0xff}) {
      std::string damaged = packed;
      damaged[at] = static_cast<char>(static_cast<unsigned char>(damaged[at]) ^ flip);
      auto opened = openapi::PackedDocument::Open(damaged);
      // Either outcome is accepted, so nothing is compared; the calls only have to return without
      // reading outside `damaged`.
      if (opened) (void)opened->ReadAll();
    }
  }
}

TEST(PackTest, NumbersTextsAndDoublesRoundTrip) {
  // Each byte of a number carries seven bits, so 127 is the last value of one byte and 128 the
  // first of two; 16383 and 16384 are the same step from two to three. Values from 2^63 on take
  // ten bytes.
  const std::uint64_t numbers[] = {
      0, 1, 127, 128, 16383, 16384, std::uint64_t{1} << 63, std::numeric_limits<std::uint64_t>::max()};
  const double doubles[] = {0.0, -2.5, 1e300, std::numeric_limits<double>::denorm_min()};
  openapi::PackWriter out;
  for (std::uint64_t n : numbers) out.Number(n);
  out.Text("");
  // The length is given because a plain literal would end at the zero byte.
  out.Text(std::string("a\0b", 3));
  for (double d : doubles) out.Double(d);
  const std::string bytes = out.Take();
  openapi::PackReader in(bytes);
  for (std::uint64_t n : numbers) {
    std::uint64_t got = 0;
    ASSERT_TRUE(in.Number(got));
    EXPECT_EQ(got, n);
  }
  std::string_view text;
  ASSERT_TRUE(in.Text(text));
  EXPECT_EQ(text, "");
  ASSERT_TRUE(in.Text(text));
  EXPECT_EQ(text, std::string_view("a\0b", 3));
  for (double d : doubles) {
    double got = 0;
    ASSERT_TRUE(in.Double(got));
    EXPECT_EQ(got, d);
  }
  EXPECT_TRUE(in.AtEnd());
  std::uint64_t n = 0;
  EXPECT_FALSE(in.Number(n));

  struct Case {
    const char* name;
    std::string bytes;
    bool text;  // read as a text, else as a number
  };
  // Nine bytes carry 63 bits, so the tenth may add just one: \x01 would fit there, \x02 would be
  // bit 65. The last text announces 5 bytes and has 4; its literal is split because "\x05abcd"
  // would be read as one long hex escape.
  const Case bad[] = {
      {"an eleventh byte", std::string(10, '\xff') + '\x01', false},
      {"more than 64 bits in the tenth byte", std::string(9, '\xff') + '\x02', false},
      {"a number cut short", "\x80", false},
      {"a text longer than what is left",
       "\x05"
       "abcd",
       true},
  };
  for (const Case& c : bad) {
    SCOPED_TRACE(c.name);
    openapi::PackReader reader(c.bytes);
    std::string_view t;
    EXPECT_FALSE(c.text ? reader.Text(t) : reader.Number(n));
    EXPECT_TRUE(reader.failed());
    // A failure sticks. After the text case "abcd" is still unread, and 'a' alone would be a valid
    // one-byte number, yet the reader must go on failing.
    EXPECT_FALSE(reader.Number(n));
  }
  // The byte reads as 5, one more than the 4 passed to Size, so the call fails although the number
  // itself is well formed.
  openapi::PackReader bounded("\x05");
  std::size_t size = 0;
  EXPECT_FALSE(bounded.Size(size, 4));
}

}  // namespace
