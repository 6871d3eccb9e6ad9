/*
 * Checks how a request body described in an OpenAPI document becomes help for a command. Each test
 * decodes the same JSON fixture, then asks DescribeBody for the field rows and example of one path
 * and method, or OperationManual for the finished section. The invoice body runs through both: its
 * eight rows in the first test are the eight entries in the last. Field order, wording and spacing
 * are compared exactly, so a change to the fixture has to be carried into the expected texts.
 */
#include "vandra/manual.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "openapi/document.hpp"

namespace {

// A fixture that does not decode records a failure and yields a default value, so the test goes on
// and its later checks may fail as well.
json::Value Decode(std::string_view text) {
  auto value = openapi::Decoder().Decode(openapi::Extension("test", text));
  EXPECT_TRUE(value.has_value()) << (value ? "" : value.error().message);
  return value ? *value : json::Value();
}

// A description whose bodies use references, allOf, nested objects and
// lists, allowed values, defaults and formats.
constexpr std::string_view kDescription = R"({
  "paths": {
    "/invoices": {
      "post": {"requestBody": {"$ref": "#/components/requestBodies/Invoice"}},
      "get": {}
    },
    "/notes": {"post": {"requestBody": {"content": {"text/plain": {"schema": {"type": "string"}}}}}},
    "/loops": {"post": {"requestBody": {"content": {"application/json": {"schema": {"$ref": "#/components/schemas/Loop"}}}}}}
  },
  "components": {
    "requestBodies": {
      "Invoice": {"content": {"application/json": {"schema": {"$ref": "#/components/schemas/InvoiceCreate"}}}}
    },
    "schemas": {
      "InvoiceCreate": {
        "allOf": [{"$ref": "#/components/schemas/Base"}],
        "type": "object",
        "required": ["customer_id", "line_items"],
        "properties": {
          "customer_id": {"type": "string", "description": "Who pays", "example": "cus_1"},
          "status": {"type": ["string", "null"], "enum": ["draft", "open", null], "default": "draft"},
          "due_date": {"type": "string", "format": "date"},
          "line_items": {"type": "array", "items": {"$ref": "#/components/schemas/Line"}},
          "send": {"type": "boolean"}
        }
      },
      "Base": {"properties": {"metadata": {"type": "object", "additionalProperties": {"type": "string"}}}},
      "Line": {
        "type": "object",
        "required": ["quantity"],
        "properties": {"quantity": {"type": "integer", "minimum": 1}, "price": {"type": "number"}}
      },
      "Loop": {"type": "object", "properties": {"next": {"$ref": "#/components/schemas/Loop"}, "self": {"$ref": "#/components/schemas/Self"}}},
      "Self": {"$ref": "#/components/schemas/Self"}
    }
  }
})";

// Flattens the rows into one string so a single comparison covers content and order. Each part is
// followed by its separator even when empty: a field without description, values or default ends
// in "optional |  | | ", trailing space included.
std::string Fields(const vandra::BodyDoc& doc) {
  std::string out;
  for (const auto& f : doc.fields) {
    out += f.name + " | " + f.type + " | " + (f.required ? "required" : "optional") + " | " + f.description + " |";
    for (const auto& v : f.values) out += " " + v;
    out += " | " + f.default_value + "\n";
  }
  return out;
}

TEST(DescribeBodyTest, FieldsAndExampleFromTheSchema) {
  const json::Value document = Decode(kDescription);
  auto doc = vandra::DescribeBody(document, "/invoices", "post");
  ASSERT_TRUE(doc.has_value());
  // The schema's own properties come first, in the order written, and those brought in by allOf
  // follow, so metadata is last although allOf stands at the top. Fields of list items come right
  // after their list, under its name with "[]". The null in the enum is listed as a value like the
  // others.
  EXPECT_EQ(Fields(*doc),
            "customer_id | string | required | Who pays | | \n"
            "status | string or null | optional |  | draft open null | draft\n"
            "due_date | string (date) | optional |  | | \n"
            "line_items | array of objects | required |  | | \n"
            "line_items[].quantity | integer | required |  | | \n"
            "line_items[].price | number | optional |  | | \n"
            "send | boolean | optional |  | | \n"
            "metadata | object | optional |  | | \n");
  // customer_id shows the example from its schema, and status shows draft, both its default and
  // its first allowed value. quantity is 1, matching its minimum, while price has no minimum and
  // is 0. The list holds one item, to show the shape of its elements.
  EXPECT_EQ(doc->example,
            "{\n"
            "  \"customer_id\": \"cus_1\",\n"
            "  \"status\": \"draft\",\n"
            "  \"due_date\": \"2026-05-01\",\n"
            "  \"line_items\": [\n"
            "    {\n"
            "      \"quantity\": 1,\n"
            "      \"price\": 0\n"
            "    }\n"
            "  ],\n"
            "  \"send\": true,\n"
            "  \"metadata\": {}\n"
            "}");
}

TEST(DescribeBodyTest, OtherBodiesAndNone) {
  const json::Value document = Decode(kDescription);
  struct Case {
    const char* path;
    const char* method;
    bool found;
    std::string example;
    std::size_t fields;
  };
  // Loop contains itself through next, and Self is nothing but a reference to itself, so following
  // them without a limit would not end. The count of 8 pins where the unfolding stops and moves if
  // that limit does.
  const Case cases[] = {
      {"/notes", "post", true, "\"string\"", 0},  // not JSON, not an object: an example only
      {"/invoices", "get", false, "", 0},         // no body
      {"/nowhere", "post", false, "", 0},         // no such path
      {"/loops", "post", true, "", 8},            // a schema that refers to itself ends
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto doc = vandra::DescribeBody(document, c.path, c.method);
    // A mismatch here leaves the whole test, so the rows after it are not checked; the continue
    // below skips only the current row.
    ASSERT_EQ(doc.has_value(), c.found);
    if (!doc) continue;
    // An empty example in the table means "not compared", as for /loops, and not that the example
    // must be empty.
    if (!c.example.empty()) {
      EXPECT_EQ(doc->example, c.example);
    }
    EXPECT_EQ(doc->fields.size(), c.fields) << Fields(*doc);
  }
}

TEST(OperationManualTest, BodySectionAndAlias) {
  const json::Value document = Decode(kDescription);
  vandra::BodyFlagInfo body{"vandra-data", "data", true};
  // The method comes before the path here, the reverse of DescribeBody. Both are strings, so
  // swapped arguments would still compile.
  cli::ManualText text = vandra::OperationManual("Creates an invoice.", body, &document, "post", "/invoices");
  EXPECT_EQ(text.description, "Creates an invoice.");
  EXPECT_EQ(text.shown_flags, std::vector<std::string>{"data"});
  ASSERT_EQ(text.sections.size(), 1u);
  // Refers into text.sections, so it must not be used after text is assigned again below.
  const auto& section = text.sections[0];
  EXPECT_EQ(section.title, "Request body");
  EXPECT_NE(section.text.find("--vandra-data or -d/--data"), std::string::npos) << section.text;
  EXPECT_NE(section.text.find("The body is required."), std::string::npos);
  // The example is indented by four spaces as a block: the brace stands at four and its fields at
  // six.
  EXPECT_NE(section.text.find("\n    {\n      \"customer_id\": \"cus_1\",\n"), std::string::npos) << section.text;
  ASSERT_EQ(section.entries.size(), 8u);
  EXPECT_EQ(section.entries[0].name, "customer_id");
  // The description "Who pays" has no full stop in the fixture; the entry adds one. status has no
  // description, so its entry goes straight on to the values.
  EXPECT_EQ(section.entries[0].text, "string, required. Who pays.");
  EXPECT_EQ(section.entries[1].text, "string or null, optional. Values: draft, open, null. Default: draft.");

  // Without a body: the description only; without the document: no fields.
  text = vandra::OperationManual("Lists invoices.", std::nullopt, &document, "get", "/invoices");
  // A missing body flag alone leaves the section out, even though the document is given.
  EXPECT_TRUE(text.sections.empty() && text.shown_flags.empty());
  text = vandra::OperationManual("", body, nullptr, "post", "/invoices");
  ASSERT_EQ(text.sections.size(), 1u);
  // The section itself depends on the flag and not on the document: with a null document it stays,
  // but without entries or an example.
  EXPECT_TRUE(text.sections[0].entries.empty());
  EXPECT_EQ(text.sections[0].text.find("For example"), std::string::npos);
}

}  // namespace
