/*
 * Tests how LoadV3 turns OpenAPI 3 text into a Document and how a Decoder reads the extension
 * values found on the way. Most tests build a small document as text, load it through MustLoad or
 * LoadV3, and compare the model or the exact error message. Extension values are checked along two
 * paths, decoded during the walk and decoded later from their raw text, which have to agree.
 * Further tests cover references, limits on depth, chain length and amount read, and types and
 * enum values of parameters. Several expectations depend on the line breaks and the order inside
 * the test documents.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "openapi/document.hpp"

namespace {

using openapi::Document;
using openapi::LoadV3;

// Uses EXPECT because ASSERT needs a function that returns void. After a failed load the test goes
// on with an empty Document, so callers check sizes with ASSERT or index with at() before they
// rely on an element.
Document MustLoad(const std::string& text) {
  auto doc = LoadV3(text);
  EXPECT_TRUE(doc.has_value()) << (doc ? "" : doc.error().message);
  return doc ? std::move(doc).value() : Document{};
}

std::string Methods(const openapi::PathItem& item) {
  std::string out;
  for (const auto& op : item.operations) {
    if (!out.empty()) out += ' ';
    out += op.method;
  }
  return out;
}

TEST(LoadV3Test, PathsInDocumentOrderOperationsByLineThenMethodRank) {
  // The line breaks are part of the input. In "/z" post stands on an earlier line than get and so
  // comes first; in "/a" the operations share a line and follow the method rank; in "/b" put comes
  // last because its line does, while options and head on one line are ranked. Reformatting this
  // text changes the expected orders.
  const std::string text = R"({
  "openapi": "3.1.0",
  "paths": {
    "/z": {
      "summary": "not an operation",
      "post": {"operationId": "z_create"},
      "parameters": [],
      "get": {"operationId": "z_list"}
    },
    "/a": {"trace": {}, "patch": {}, "get": {}, "delete": {}, "x-other": {"get": 1}},
    "/b": {
      "head": {}, "options": {},
      "put": {}
    }
  }
})";
  Document doc = MustLoad(text);
  EXPECT_EQ(doc.version, "3.1.0");
  ASSERT_EQ(doc.paths.size(), 3u);
  EXPECT_EQ(doc.paths[0].path, "/z");
  EXPECT_EQ(doc.paths[1].path, "/a");
  EXPECT_EQ(doc.paths[2].path, "/b");
  EXPECT_EQ(Methods(doc.paths[0]), "post get");
  // The get inside "x-other" belongs to an extension and adds no operation; neither do the
  // "summary" and "parameters" members of "/z".
  EXPECT_EQ(Methods(doc.paths[1]), "get delete patch trace");
  EXPECT_EQ(Methods(doc.paths[2]), "options head put");
  EXPECT_EQ(doc.paths[0].operations[0].operation_id, "z_create");
}

TEST(LoadV3Test, ReadsOperationParametersBodyAndExtensions) {
  // The "x-ignored" extension sits on "info", which is not part of the model, so it must not
  // appear among the three extensions of the operation.
  const std::string text = R"({"openapi": "3.0.3", "info": {"title": "t", "x-ignored": [1, 2]},
  "paths": {"/items/{id}": {"post": {
    "operationId": "items_update", "summary": "Update", "description": "Long",
    "tags": ["x"], "responses": {"200": {"description": "ok"}},
    "x-cli-group": "items", "x-cli-aliases": ["up", "u"], "x-num": 2.5,
    "parameters": [
      {"name": "id", "in": "path", "required": true, "description": "Item id", "schema": {"type": "string"}},
      {"name": "limit", "in": "query", "schema": {"type": ["integer", "null"], "minimum": 1}},
      {"name": "odd", "in": "query", "schema": {"type": ["null", "integer"]}},
      {"name": "bare", "in": "header"},
      {"name": "tags", "in": "query", "style": "pipeDelimited", "explode": false, "schema": {"type": "array"}}
    ],
    "requestBody": {"description": "The item", "required": true, "x-cli-name": "data",
                    "content": {"application/json": {"schema": {"type": "object"}}}}
  }}}})";
  Document doc = MustLoad(text);
  ASSERT_EQ(doc.paths.size(), 1u);
  ASSERT_EQ(doc.paths[0].operations.size(), 1u);
  const openapi::Operation& op = doc.paths[0].operations[0];
  EXPECT_EQ(op.operation_id, "items_update");
  EXPECT_EQ(op.summary, "Update");
  EXPECT_EQ(op.description, "Long");

  ASSERT_EQ(op.parameters.size(), 5u);
  struct Want {
    std::string name, in, description;
    bool required, has_schema;
    std::vector<std::string> types;
    std::string style;
    // An absent "explode" stays nullopt and an absent "style" stays empty: the reader fills in no
    // defaults, so later code can tell a stated value from a missing one.
    std::optional<bool> explode;
  };
  // The order inside a "type" list is kept, which "limit" and "odd" show with null last and null
  // first. A parameter without a schema has no types and has_schema false.
  const Want want[] = {
      {"id", "path", "Item id", true, true, {"string"}, "", std::nullopt},
      {"limit", "query", "", false, true, {"integer", "null"}, "", std::nullopt},
      {"odd", "query", "", false, true, {"null", "integer"}, "", std::nullopt},
      {"bare", "header", "", false, false, {}, "", std::nullopt},
      {"tags", "query", "", false, true, {"array"}, "pipeDelimited", false},
  };
  for (std::size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(want[i].name);
    const openapi::Parameter& p = op.parameters[i];
    EXPECT_EQ(p.name, want[i].name);
    EXPECT_EQ(p.in, want[i].in);
    EXPECT_EQ(p.description, want[i].description);
    EXPECT_EQ(p.required, want[i].required);
    EXPECT_EQ(p.has_schema, want[i].has_schema);
    EXPECT_EQ(p.types, want[i].types);
    EXPECT_EQ(p.style, want[i].style);
    EXPECT_EQ(p.explode, want[i].explode);
  }

  ASSERT_EQ(op.extensions.size(), 3u);
  EXPECT_EQ(op.extensions[0].key, "x-cli-group");
  EXPECT_EQ(op.extensions[1].key, "x-cli-aliases");
  EXPECT_EQ(op.extensions[2].key, "x-num");
  // LoadV3 was called without a prefix, so the value was only checked during the walk and is
  // decoded here from the raw text.
  auto aliases = openapi::Decoder().Decode(op.extensions[1]);
  ASSERT_TRUE(aliases.has_value()) << aliases.error().message;
  ASSERT_TRUE(aliases->is_array());
  const auto list = aliases->items();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].as_string(), "u");
  auto num = openapi::Decoder().Decode(op.extensions[2]);
  ASSERT_TRUE(num.has_value());
  ASSERT_TRUE(num->is_number());
  EXPECT_EQ(num->as_number(), 2.5);

  ASSERT_TRUE(op.request_body.has_value());
  EXPECT_EQ(op.request_body->description, "The item");
  EXPECT_TRUE(op.request_body->required);
  ASSERT_EQ(op.request_body->extensions.size(), 1u);
  EXPECT_EQ(op.request_body->extensions[0].key, "x-cli-name");
  auto name = openapi::Decoder().Decode(op.request_body->extensions[0]);
  ASSERT_TRUE(name.has_value());
  EXPECT_EQ(name->as_string(), "data");
}

// Texts are views: plain ones into the document's text, escaped ones into
// the Document's own unescaped copies. Both outlive the input and the parser,
// and a copy of the Document keeps them.
TEST(LoadV3Test, TextsOutliveTheInputEscapedOrNot) {
  Document copy;
  {
    std::string text = R"({"openapi": "3.1.0", "paths": {"/a": {"get": {
      "operationId": "plain_id", "summary": "Say \"hi\" \u00e9", "description": "Tab\there",
      "parameters": [{"name": "q", "in": "query", "description": "back\\slash", "schema": {"type": "string"}},
                     {"name": "r", "in": "query", "description": "plain", "schema": {"type": "string"}}],
      "requestBody": {"description": "\u003cbody\u003e"}}}}})";
    Document doc = MustLoad(text);
    // Overwriting with the same length changes the characters in place, so a view still pointing
    // into `text` would read as a run of x.
    text.assign(text.size(), 'x');
    // `doc` is destroyed at the end of this block, so the copy may not depend on storage that only
    // `doc` keeps alive.
    copy = doc;
  }
  const auto& op = copy.paths.at(0).operations.at(0);
  EXPECT_EQ(op.operation_id, "plain_id");
  EXPECT_EQ(op.summary, "Say \"hi\" \xc3\xa9");
  EXPECT_EQ(op.description, "Tab\there");
  EXPECT_EQ(op.parameters.at(0).description, "back\\slash");
  EXPECT_EQ(op.parameters.at(1).description, "plain");
  ASSERT_TRUE(op.request_body.has_value());
  EXPECT_EQ(op.request_body->description, "<body>");
}

TEST(LoadV3Test, ExtensionDecodesEveryKindAndRejectsBrokenText) {
  struct Case {
    std::string raw;
    bool ok;
  };
  // The refused values include ones that start well, such as "1 2" and "[1 2]": the whole raw text
  // has to be one value, with nothing left over.
  const Case cases[] = {
      {"\"text\"", true},
      {"true", true},
      {"null", true},
      {"-1.5e3", true},
      {"[1, \"a\", [false]]", true},
      {"{\"a\": {\"b\": null}}", true},
      {"tru", false},
      {"[1 2]", false},
      {"\"open", false},
      {"1 2", false},
      {"", false},
      {"{\"a\" 1}", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    openapi::Extension ext{"x-k", c.raw};
    auto value = openapi::Decoder().Decode(ext);
    EXPECT_EQ(value.has_value(), c.ok);
    if (!value) {
      // rfind with position 0 can only match at the start, so this tests a prefix; what follows is
      // the parser's own wording and is left open.
      EXPECT_EQ(value.error().message.rfind("cannot decode extension \"x-k\": ", 0), 0u);
    }
  }
  // Strings, with and without escapes, decode to the same text.
  const struct {
    std::string raw;
    std::string text;
  } strings[] = {
      {"\"invoices\"", "invoices"},
      {" \n\"caf\xc3\xa9\"\n ", "caf\xc3\xa9"},
      {"\"a\\u0041\\n\"", "aA\n"},
      {"\"\"", ""},
  };
  for (const auto& c : strings) {
    SCOPED_TRACE(c.raw);
    auto value = openapi::Decoder().Decode(openapi::Extension{"x-k", c.raw});
    ASSERT_TRUE(value.has_value());
    ASSERT_TRUE(value->is_string());
    EXPECT_EQ(value->as_string(), c.text);
  }
  // In order: a byte that is not valid UTF-8, two strings in one text, a string with no closing
  // quote, and \x, which JSON does not know as an escape.
  for (std::string bad : {"\"\xff\"", "\"a\" \"b\"", "\"a", "\"\\x\""}) {
    SCOPED_TRACE(bad);
    const openapi::Extension ext{"x-k", bad};
    EXPECT_FALSE(openapi::Decoder().Decode(ext).has_value());
  }
  auto map = openapi::Decoder().Decode(openapi::Extension{"x-k", "{\"a\": {\"b\": null}, \"c\": 1}"});
  ASSERT_TRUE(map.has_value());
  const auto members = map->members();
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0].key(), "a");
  EXPECT_EQ(members[1].key(), "c");
  // A repeated key keeps its first place and its last value, the rule of
  // every JSON value of the program.
  auto repeated = openapi::Decoder().Decode(openapi::Extension{"x-k", R"({"a": 1, "b": 2, "a": [3]})"});
  ASSERT_TRUE(repeated.has_value());
  ASSERT_EQ(repeated->size(), 2u);
  EXPECT_EQ(repeated->members()[0].key(), "a");
  ASSERT_TRUE(repeated->members()[0].value().is_array());
  EXPECT_EQ(repeated->members()[0].value().items()[0].as_number(), 3);
  EXPECT_EQ(repeated->members()[1].key(), "b");
}

TEST(LoadV3Test, ExtensionNestedPastTheLimitIsRefusedAsTooDeep) {
  // Gives `depth` opening brackets and as many closing ones, which is valid JSON at any depth, so
  // only the depth limit can refuse it.
  auto nested = [](int depth) {
    const auto n = static_cast<std::size_t>(depth);
    return std::string(n, '[') + std::string(n, ']');
  };
  openapi::Decoder decoder;
  EXPECT_TRUE(decoder.Decode(openapi::Extension{"x-k", nested(openapi::kMaxExtensionDepth)}).has_value());
  // One level past the limit pins the boundary itself, and 5000 shows that far deeper input gets
  // the same answer.
  for (int depth : {openapi::kMaxExtensionDepth + 1, 5000}) {
    SCOPED_TRACE(depth);
    auto value = decoder.Decode(openapi::Extension{"x-deep", nested(depth)});
    ASSERT_FALSE(value.has_value());
    // The number 256 is spelled out here, so a change of kMaxExtensionDepth has to be followed in
    // this text.
    EXPECT_EQ(value.error().message, "cannot decode extension \"x-deep\": nested deeper than 256 levels");
    EXPECT_TRUE(openapi::IsTooDeep(value.error()));
    EXPECT_FALSE(decoder.Check(openapi::Extension{"x-deep", nested(depth)}).has_value());
  }
  auto broken = decoder.Decode(openapi::Extension{"x-k", "[1 2]"});
  ASSERT_FALSE(broken.has_value());
  // A syntax error must not be taken for a depth error, since callers tell the two apart through
  // IsTooDeep.
  EXPECT_FALSE(openapi::IsTooDeep(broken.error()));
}

TEST(LoadV3Test, DecoderKeepsWorkingAfterAFailure) {
  openapi::Decoder decoder;
  const openapi::Extension bad{"x-bad", "[1 2]"};
  const openapi::Extension good{"x-good", "{\"a\": [true, \"b\"]}"};
  // The second round runs the broken value after a good one, so both orders, failure then success
  // and success then failure, are tried on the same decoder.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_FALSE(decoder.Check(bad).has_value());
    EXPECT_FALSE(decoder.Decode(bad).has_value());
    EXPECT_TRUE(decoder.Check(good).has_value());
    auto value = decoder.Decode(good);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->members()[0].key(), "a");
  }
}

TEST(LoadV3Test, BrokenExtensionSurvivesTheWalkAndFailsOnDecode) {
  // The walk only skips over extension values; a broken one is found when
  // the generator decodes it.
  Document doc = MustLoad(R"({"openapi": "3.1.0", "paths": {"/a": {"get": {"x-bad": [1 2], "operationId": "a"}}}})");
  ASSERT_EQ(doc.paths.size(), 1u);
  const auto& op = doc.paths[0].operations.at(0);
  EXPECT_EQ(op.operation_id, "a");
  ASSERT_EQ(op.extensions.size(), 1u);
  EXPECT_FALSE(openapi::Decoder().Decode(op.extensions[0]).has_value());
}

// A decoded value as text, members in their order, to compare two
// decodings of one value.
std::string Show(const json::Value& value) {
  switch (value.kind()) {
    case json::Value::Kind::kNull:
      return "null";
    case json::Value::Kind::kBool:
      return value.as_bool() ? "true" : "false";
    case json::Value::Kind::kNumber:
      // Both sides of a comparison pass through this function, so the fixed number format and the
      // comma after the last item do no harm.
      return std::to_string(value.as_number());
    case json::Value::Kind::kString:
      return "\"" + std::string(value.as_string()) + "\"";
    case json::Value::Kind::kArray: {
      std::string out = "[";
      for (const auto& item : value.items()) out += Show(item) + ",";
      return out + "]";
    }
    case json::Value::Kind::kObject: {
      std::string out = "{";
      for (const auto& member : value.members()) out += std::string(member.key()) + ":" + Show(member.value()) + ",";
      return out + "}";
    }
  }
  return "?";
}

// Every extension of a document, in document order.
std::vector<const openapi::Extension*> AllExtensions(const Document& doc) {
  // The pointers lead into `doc`, so the result may be used only while that Document lives
  // unchanged. An operation's own extensions come before those of its request body, and the tests
  // below index by this order.
  std::vector<const openapi::Extension*> out;
  for (const auto& item : doc.paths) {
    for (const auto& op : item.operations) {
      for (const auto& ext : op.extensions) out.push_back(&ext);
      if (op.request_body) {
        for (const auto& ext : op.request_body->extensions) out.push_back(&ext);
      }
    }
  }
  return out;
}

// An operation with the extension value `value` under a kept and an only
// checked key, on the operation and on its request body.
std::string WithExtensionValue(const std::string& value, const std::string& more_paths = "") {
  // Gives four extensions in the order x-cli-k, x-other, x-cli-b and, on "/z", x-cli-name.
  // `more_paths` goes between "/a" and "/z" and must begin with a comma; its first extension is
  // therefore number 3 in AllExtensions.
  return R"({"openapi": "3.1.0", "paths": {"/a": {"get": {"x-cli-k": )" + value + R"(, "x-other": )" + value +
         R"(, "operationId": "a", "requestBody": {"x-cli-b": )" + value + R"(}}})" + more_paths +
         R"(, "/z": {"post": {"operationId": "z", "x-cli-name": "zed"}}}})";
}

// The walk decodes extension values from the parse it has; whatever it
// gives must be what a Decoder makes of the raw text alone, and the raw
// text must be the one a walk that only skips the values keeps (such a walk
// is forced here by a broken value further on).
TEST(LoadV3Test, WalkDecodesExtensionsExactlyLikeTheDecoder) {
  // Spaces and line feeds around some values are there to compare the raw text as well: both walks
  // have to cut it at the same place.
  const std::string values[] = {
      "\"plain\"",
      " \"caf\xc3\xa9\" ",
      "\"a\\u0041\\n\\\"\"",
      "true",
      "false ",
      "null",
      "-1.5e3",
      "7\n",
      "[1, \"a\", [false], {}]",
      "{\"a\": {\"b\": null}, \"c\": [ ]}  ",
      "[]",
      "{}",
      "[[[[[[0]]]]]]",
      R"([{"lang": "curl", "source": "curl -X POST \\\n  -d '{\"a\": 1}'"}])",
  };
  // One value that does not decode switches decoding off for the whole document, also for the
  // values before it, so this path is enough to get the raw-only reading.
  const std::string broken_after = R"(, "/y": {"get": {"operationId": "y", "x-bad": [1 2]}})";
  for (const std::string& value : values) {
    SCOPED_TRACE(value);
    auto walked = LoadV3(WithExtensionValue(value), 0, "x-cli-");
    auto skipped = LoadV3(WithExtensionValue(value, broken_after), 0, "x-cli-");
    ASSERT_TRUE(walked.has_value()) << walked.error().message;
    ASSERT_TRUE(skipped.has_value()) << skipped.error().message;
    auto decoded = AllExtensions(*walked);
    auto raw = AllExtensions(*skipped);
    ASSERT_EQ(decoded.size(), 4u);
    ASSERT_EQ(raw.size(), 5u);
    // The four extensions of the base document are 0 to 2 and the last, so the inserted one sits
    // at 3; once it is gone both lists line up index by index.
    raw.erase(raw.begin() + 3);  // the broken one
    for (std::size_t i = 0; i < decoded.size(); ++i) {
      SCOPED_TRACE(decoded[i]->key);
      EXPECT_EQ(decoded[i]->key, raw[i]->key);
      EXPECT_EQ(decoded[i]->raw, raw[i]->raw);
      EXPECT_TRUE(decoded[i]->decodes);
      EXPECT_FALSE(raw[i]->decodes);
      EXPECT_FALSE(raw[i]->value.has_value());
      // A value is kept only if its key begins with the prefix given to LoadV3. For "x-other" the
      // walk records that it decodes, but not the value.
      EXPECT_EQ(decoded[i]->value.has_value(), decoded[i]->key.rfind("x-cli-", 0) == 0);
      // A new Extension made of key and raw text carries nothing from the walk, so this decoding
      // depends on the raw text alone.
      auto alone = openapi::Decoder().Decode(openapi::Extension{raw[i]->key, raw[i]->raw});
      ASSERT_TRUE(alone.has_value()) << alone.error().message;
      auto from_walk = openapi::Decoder().Decode(*decoded[i]);
      ASSERT_TRUE(from_walk.has_value());
      EXPECT_EQ(Show(*from_walk), Show(*alone));
    }
  }
  // Without a prefix every value is only checked.
  auto checked = LoadV3(WithExtensionValue("[1]"));
  ASSERT_TRUE(checked.has_value());
  for (const auto* ext : AllExtensions(*checked)) {
    EXPECT_TRUE(ext->decodes);
    EXPECT_FALSE(ext->value.has_value());
  }
}

// A value that does not decode leaves the document as a walk that only
// skips the values reads it: the operations after it are there, no value is
// marked as decoding, and the Decoder reports the broken one from its raw
// text. Whether the document loads at all does not change either.
TEST(LoadV3Test, BrokenExtensionValueLeavesTheWalkAsItWas) {
  struct Case {
    std::string value;
    bool loads;
  };
  // The cases that load have brackets and quotes that a skip can get past, even where the content
  // is wrong, such as "[1,]", a lone surrogate, or 1e999, which is too large for a double. The two
  // deep cases have 301 and 3000 levels and fail only on the 256-level limit.
  const Case cases[] = {
      {"tru", true},
      {"nul", true},
      {"falsey", true},
      {"1.", true},
      {"-", true},
      {"01", true},
      {"1e", true},
      {"\"\\x\"", true},
      {"\"\\u12\"", true},
      {"[1 2]", true},
      {"[1,]", true},
      {"{\"a\": 1,}", true},
      {"[tru, 1]", true},
      {"{\"k\": \"\\q\"}", true},
      {"\"\\ud800\"", true},
      {"1e999", true},
      {"[" + std::string(300, '[') + std::string(300, ']') + "]", true},
      {std::string(3000, '[') + std::string(3000, ']'), true},
      // Broken beyond what skipping a value tolerates: refused either way.
      {"{\"a\" 1}", false},
      {"{1: 2}", false},
      {"x", false},
      {"[1]]", false},
      {"\"open", false},
      {"1 2", false},
      {"[[[]]", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // "/y" adds the broken value and a good one after it, and "/w" another good one. That makes
    // four paths and 4 + 3 = 7 extensions, with x-bad at 3 and x-cli-group at 4.
    const std::string text = WithExtensionValue("1", R"(, "/y": {"get": {"operationId": "y", "x-bad": )" + c.value +
                                                         R"(, "x-cli-group": "g"}}, "/w": {"get": {"x-fine": [2]}})");
    auto doc = LoadV3(text, 0, "x-cli-");
    auto plain = LoadV3(text);
    ASSERT_EQ(doc.has_value(), c.loads) << (doc ? "" : doc.error().message);
    ASSERT_EQ(plain.has_value(), c.loads);
    if (!doc) {
      // Asking for decoded values may not change the error either: both loads have to give the
      // same message.
      EXPECT_EQ(doc.error().message, plain.error().message);
      continue;
    }
    ASSERT_EQ(doc->paths.size(), 4u);
    EXPECT_EQ(doc->paths[3].path, "/z");
    EXPECT_EQ(doc->paths[3].operations.at(0).operation_id, "z");
    auto all = AllExtensions(*doc);
    ASSERT_EQ(all.size(), 7u);
    for (const auto* ext : all) {
      // This holds for the good values too, also for those that stand before the broken one.
      EXPECT_FALSE(ext->decodes);
      EXPECT_FALSE(ext->value.has_value());
    }
    const openapi::Extension& bad = *all[3];
    ASSERT_EQ(bad.key, "x-bad");
    auto checked = openapi::Decoder().Check(bad);
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error().message.rfind("cannot decode extension \"x-bad\": ", 0), 0u);
    // The message has to come out the same from key and raw text alone, so nothing remembered from
    // the walk may change it.
    EXPECT_EQ(checked.error().message, openapi::Decoder().Check(openapi::Extension{"x-bad", bad.raw}).error().message);
    // The good neighbour still decodes from its raw text, although it is not marked as decoding.
    EXPECT_TRUE(openapi::Decoder().Check(*all[4]).has_value());
  }
}

TEST(LoadV3Test, ResolvesLocalReferences) {
  // The references use the ways a JSON pointer can spell a name: ~1 stands for "/" and ~0 for "~",
  // so a~1b~0c names "a/b~c"; %20 is a space in the URI fragment; and the 0 at the end of
  // "#/paths/~1b/get/parameters/0" is an index into a list.
  const std::string text = R"({
  "openapi": "3.1.0",
  "paths": {
    "/a/{id}": {"post": {
      "operationId": "a",
      "parameters": [
        {"$ref": "#/components/parameters/Id"},
        {"$ref": "#/components/parameters/a~1b~0c"},
        {"$ref": "#/components/parameters/Chained"},
        {"$ref": "#/components/parameters/Spaced%20Name"},
        {"name": "status", "in": "query", "schema": {"$ref": "#/components/schemas/Status"}},
        {"$ref": "#/paths/~1b/get/parameters/0"}
      ],
      "requestBody": {"$ref": "#/components/requestBodies/Body"}
    }},
    "/b": {"get": {"parameters": [{"name": "page", "in": "query", "schema": {"type": "integer"}}]}}
  },
  "components": {
    "parameters": {
      "Id": {"name": "id", "in": "path", "required": true, "schema": {"type": "string"}},
      "a/b~c": {"name": "escaped", "in": "query", "schema": {"type": "boolean"}},
      "Chained": {"$ref": "#/components/parameters/Id2"},
      "Id2": {"name": "second", "in": "query", "schema": {"$ref": "#/components/schemas/Num"}},
      "Spaced Name": {"name": "spaced", "in": "cookie", "schema": {"type": "string"}}
    },
    "schemas": {
      "Status": {"$ref": "#/components/schemas/StatusBase"},
      "StatusBase": {"type": "string", "enum": ["open"]},
      "Num": {"type": ["number", "null"]}
    },
    "requestBodies": {"Body": {"description": "shared", "required": true, "x-cli-name": "data"}}
  }
})";
  Document doc = MustLoad(text);
  ASSERT_EQ(doc.paths.size(), 2u);
  const auto& op = doc.paths[0].operations.at(0);
  ASSERT_EQ(op.parameters.size(), 6u);
  struct Want {
    std::string name, in;
    std::vector<std::string> types;
  };
  // "second" passes through two parameter references and one schema reference before its types are
  // known, and "status" through two schema references.
  const Want want[] = {
      {"id", "path", {"string"}},       {"escaped", "query", {"boolean"}}, {"second", "query", {"number", "null"}},
      {"spaced", "cookie", {"string"}}, {"status", "query", {"string"}},   {"page", "query", {"integer"}},
  };
  for (std::size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(op.parameters[i].name, want[i].name);
    EXPECT_EQ(op.parameters[i].in, want[i].in);
    EXPECT_EQ(op.parameters[i].types, want[i].types);
  }
  EXPECT_TRUE(op.parameters[0].required);
  ASSERT_TRUE(op.request_body.has_value());
  EXPECT_EQ(op.request_body->description, "shared");
  EXPECT_TRUE(op.request_body->required);
  ASSERT_EQ(op.request_body->extensions.size(), 1u);
  // The raw text keeps its quotes, as it is the JSON value and not the decoded string.
  EXPECT_EQ(op.request_body->extensions[0].raw, "\"data\"");
}

TEST(LoadV3Test, ReadsInPlaceWhenPaddingFollows) {
  // The same document read from a buffer with readable bytes behind it (no
  // copy) and from a bare view (copied) gives the same model, references
  // included.
  const std::string text = R"({"openapi": "3.1.0", "paths": {"/a": {"get": {"operationId": "a",
    "parameters": [{"$ref": "#/components/parameters/P"}], "x-k": [1]}}},
    "components": {"parameters": {"P": {"name": "p", "in": "query", "schema": {"type": "integer"}}}}})";
  // Both rounds pass the same pointer and length. Only the promise about readable bytes after the
  // text differs, and this string makes the larger promise true.
  std::string padded = text + std::string(openapi::kInputPadding, '\0');
  for (std::size_t padding : {std::size_t{0}, openapi::kInputPadding}) {
    SCOPED_TRACE(padding);
    auto doc = LoadV3(std::string_view(padded.data(), text.size()), padding);
    ASSERT_TRUE(doc.has_value()) << doc.error().message;
    const auto& op = doc->paths.at(0).operations.at(0);
    EXPECT_EQ(op.parameters.at(0).name, "p");
    EXPECT_EQ(op.parameters.at(0).types, std::vector<std::string>{"integer"});
    EXPECT_EQ(op.extensions.at(0).raw, "[1]");
  }
}

// `params` is the list of parameters on the one operation, get of "/a". `components` must be a
// whole JSON object, as the closing brace added after it ends the document.
std::string WithParams(const std::string& params, const std::string& components = "{}") {
  return R"({"openapi": "3.1.0", "paths": {"/a": {"get": {"parameters": )" + params + R"(}}}, "components": )" +
         components + "}";
}

TEST(LoadV3Test, BadReferencesAreModelErrors) {
  struct Case {
    std::string name;
    std::string text;
    std::string message;
  };
  // A circular reference is reported by the one that is met a second time: A leads to B and B back
  // to A, so A is named. A dangling one is named only up to the missing member, so "#/nowhere/x"
  // is reported as "#/nowhere". In "#/openapi/x" the first step exists but is a string, so the
  // second step is the one that fails.
  const Case cases[] = {
      {"self",
       WithParams(R"([{"$ref": "#/components/parameters/A"}])",
                  R"({"parameters": {"A": {"$ref": "#/components/parameters/A"}}})"),
       "Cannot create v3 model: circular reference \"#/components/parameters/A\""},
      {"cycle",
       WithParams(
           R"([{"$ref": "#/components/parameters/A"}])",
           R"({"parameters": {"A": {"$ref": "#/components/parameters/B"}, "B": {"$ref": "#/components/parameters/A"}}})"),
       "Cannot create v3 model: circular reference \"#/components/parameters/A\""},
      {"schema cycle",
       WithParams(R"([{"name": "a", "in": "query", "schema": {"$ref": "#/components/schemas/S"}}])",
                  R"({"schemas": {"S": {"$ref": "#/components/schemas/S"}}})"),
       "Cannot create v3 model: circular reference \"#/components/schemas/S\""},
      {"dangling", WithParams(R"([{"$ref": "#/components/parameters/Nope"}])", R"({"parameters": {}})"),
       "Cannot create v3 model: dangling reference \"#/components/parameters/Nope\": no such member"},
      {"dangling container", WithParams(R"([{"$ref": "#/nowhere/x"}])"),
       "Cannot create v3 model: dangling reference \"#/nowhere\": no such member"},
      {"into a scalar", WithParams(R"([{"$ref": "#/openapi/x"}])"),
       "Cannot create v3 model: dangling reference \"#/openapi/x\": no such member"},
      {"external", WithParams(R"([{"$ref": "other.json#/A"}])"),
       "Cannot create v3 model: unsupported reference \"other.json#/A\": only references into this document are read"},
      {"bad escape", WithParams(R"([{"$ref": "#/components/a~2b"}])"),
       "Cannot create v3 model: invalid reference \"#/components/a~2b\": bad ~ escape"},
      {"not a pointer", WithParams(R"([{"$ref": "#components"}])"),
       "Cannot create v3 model: invalid reference \"#components\": not a JSON pointer"},
      {"target not an object",
       WithParams(R"([{"$ref": "#/components/parameters/A"}])", R"({"parameters": {"A": [1]}})"),
       "Cannot create v3 model: parameter \"#/components/parameters/A\": expected an object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = LoadV3(c.text);
    ASSERT_FALSE(doc.has_value());
    EXPECT_EQ(doc.error().message, c.message);
  }
}

TEST(LoadV3Test, LongReferenceChainIsCutOff) {
  // P0 refers to P1 and so on up to P200, which is a proper parameter. No reference repeats and
  // none dangles, so only the limit on the length of a chain can refuse this document.
  std::string params = "{";
  for (int i = 0; i < 200; ++i) {
    if (i > 0) params += ",";
    params += "\"P" + std::to_string(i) + "\": {\"$ref\": \"#/components/parameters/P" + std::to_string(i + 1) + "\"}";
  }
  params += ", \"P200\": {\"name\": \"end\", \"in\": \"query\"}}";
  auto doc = LoadV3(WithParams(R"([{"$ref": "#/components/parameters/P0"}])", "{\"parameters\": " + params + "}"));
  ASSERT_FALSE(doc.has_value());
  EXPECT_EQ(doc.error().message.rfind("Cannot create v3 model: reference chain too long", 0), 0u)
      << doc.error().message;
}

// Schemas that name the next one twice: read naively, the last one would
// be reached 2^n times.
std::string FanOut(int n, const char* combine, const std::string& last) {
  // S0 to S(n-1) each hold a list with the next schema twice, and Sn is `last`. With n = 2 the
  // paths are S0 to S1 twice and from each of them to S2 twice, four in all.
  std::string schemas;
  for (int i = 0; i < n; ++i) {
    std::string next = "{\"$ref\": \"#/components/schemas/S" + std::to_string(i + 1) + "\"}";
    schemas += "\"S" + std::to_string(i) + "\": {\"" + combine + "\": [" + next + ", " + next + "]}, ";
  }
  return schemas + "\"S" + std::to_string(n) + "\": " + last;
}

TEST(LoadV3Test, ReferenceFanOutReadsEachSchemaOnce) {
  struct Case {
    std::string name;
    std::string params;
    std::string schemas;
    std::vector<std::string> types;
    std::vector<std::string> values;
  };
  const std::string p0 = R"([{"name": "p", "in": "query", "schema": {"$ref": "#/components/schemas/S0"}}])";
  // At 30 levels a naive reading would reach the last schema 2^30 times, about a billion, and at
  // 40 levels about a thousand times more. The tests would then not finish, so finishing is part
  // of what they check.
  const Case cases[] = {
      {"allOf", p0, FanOut(30, "allOf", R"({"type": "integer"})"), {"integer"}, {}},
      {"anyOf", p0, FanOut(40, "anyOf", R"({"enum": ["a", "b"]})"), {"string"}, {}},
      {"a part with no type", p0, FanOut(30, "oneOf", R"({"type": "object"})"), {"object"}, {}},
      // Many parameters and a "$ref" chain to the values.
      {"shared chain",
       R"([{"name": "p", "in": "query", "schema": {"$ref": "#/components/schemas/S0"}},
           {"name": "q", "in": "query", "schema": {"$ref": "#/components/schemas/S1"}},
           {"name": "r", "in": "query", "schema": {"$ref": "#/components/schemas/S0"}}])",
       R"("S0": {"$ref": "#/components/schemas/S1"}, "S1": {"$ref": "#/components/schemas/S2"},
          "S2": {"type": "string", "enum": ["x"]})",
       {"string"},
       {"x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Document doc = MustLoad(WithParams(c.params, "{\"schemas\": {" + c.schemas + "}}"));
    for (const openapi::Parameter& param : doc.paths.at(0).operations.at(0).parameters) {
      SCOPED_TRACE(param.name);
      EXPECT_EQ(param.types, c.types);
      EXPECT_EQ(param.values, c.values);
    }
  }
  // A cycle behind the fan-out is still found.
  auto cycle = LoadV3(WithParams(p0, "{\"schemas\": {" + FanOut(30, "allOf", R"({"$ref": "#/components/schemas/S0"})") + "}}"));
  ASSERT_FALSE(cycle.has_value());
  EXPECT_EQ(cycle.error().message.rfind("Cannot create v3 model: circular reference", 0), 0u) << cycle.error().message;
}

TEST(LoadV3Test, ReferencesThatReadTooMuchAreRefused) {
  // Each path names the one large path item: every reference reads it
  // again, and all of them together read far more than the document.
  const std::string big = std::string(1 << 20, 'x');
  std::string text = R"({"openapi": "3.1.0", "paths": {)";
  for (int i = 0; i < 100; ++i) {
    text += "\"/p" + std::to_string(i) + "\": {\"$ref\": \"#/components/pathItems/Big\"}, ";
  }
  // Each entry from the loop ends with a comma, so "/end" is there to close the list without one.
  text += R"("/end": {}}, "components": {"pathItems": {"Big": {"get": {"description": ")" + big + R"("}}}}})";
  auto doc = LoadV3(text);
  ASSERT_FALSE(doc.has_value());
  // The message names the reference at which the sum went over the limit; which of the hundred
  // paths it was is not part of it.
  EXPECT_EQ(doc.error().message.rfind("Cannot create v3 model: references read too much of the document (more than 80 MB in "
                                      "all) at path item \"#/components/pathItems/Big\"",
                                      0),
            0u)
      << doc.error().message;
}

TEST(LoadV3Test, RefusesWhatIsNoOpenApi3Document) {
  struct Case {
    std::string text;
    // Only the beginning of the message is compared, because the parser's own wording follows
    // "invalid JSON: " and some version messages are given here in shortened form.
    std::string prefix;
  };
  // The bare version "3" is refused as well, so a major number alone is not enough. A number such
  // as 3.1 is refused for its type before it is looked at as a version, and a second value after
  // the document makes the whole text invalid.
  const Case cases[] = {
      {"", "invalid JSON: "},
      {"hello", "invalid JSON: "},
      {R"({"openapi": "3.1.0", "paths": {)", "invalid JSON: "},
      {R"({"openapi": "3.1.0"} trailing)", "invalid JSON: "},
      {R"({"openapi": "3.1.0", "paths": {}} {})", "invalid JSON: "},
      {"\xff\xfe{}", "invalid JSON: "},
      {"[1, 2]", "not an OpenAPI document: the top level is not a JSON object"},
      {"\"3.1.0\"", "not an OpenAPI document: the top level is not a JSON object"},
      {R"({"info": {"title": "x"}, "paths": {}})", "not an OpenAPI document: no \"openapi\" member"},
      {R"({"openapi": 3.1, "paths": {}})", "not an OpenAPI document: \"openapi\" is not a string"},
      {R"({"swagger": "2.0", "paths": {}})", "unsupported document: Swagger \"2.0\" is not OpenAPI 3"},
      {R"({"openapi": "2.0"})", "unsupported OpenAPI version \"2.0\": only 3.x documents are read"},
      {R"({"openapi": "4.0.0", "paths": {}})", "unsupported OpenAPI version \"4.0.0\": only 3.x documents are read"},
      {R"({"openapi": "3", "paths": {}})", "unsupported OpenAPI version \"3\""},
      // The version check comes first even when the model is broken before it.
      {R"({"paths": [], "openapi": "4.0.0"})", "unsupported OpenAPI version \"4.0.0\""},
      {R"({"paths": {"/a": 1}, "swagger": "2.0"})", "unsupported document: Swagger"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto doc = LoadV3(c.text);
    ASSERT_FALSE(doc.has_value());
    EXPECT_EQ(doc.error().message.rfind(c.prefix, 0), 0u) << doc.error().message;
  }
}

TEST(LoadV3Test, WrongTypesWhereObjectsAreExpectedAreModelErrors) {
  struct Case {
    std::string paths;
    // The message leads to the place of the wrong value, with list positions counted from 0: in
    // [{}, "p"] the empty object passes as a parameter and the string is reported as
    // parameters[1]. Inside a "type" list the position is left out and written as type[].
    std::string message;
  };
  // A member that is present with null is an error and is not treated as absent, as the "summary"
  // case shows.
  const Case cases[] = {
      {R"([])", "paths: expected an object"},
      {R"({"/a": "x"})", "paths[\"/a\"]: expected an object"},
      {R"({"/a": {"get": 1}})", "paths[\"/a\"].get: expected an object"},
      {R"({"/a": {"get": {"operationId": 7}}})", "paths[\"/a\"].get.operationId: expected a string"},
      {R"({"/a": {"get": {"summary": null}}})", "paths[\"/a\"].get.summary: expected a string"},
      {R"({"/a": {"get": {"parameters": {}}}})", "paths[\"/a\"].get.parameters: expected a list"},
      {R"({"/a": {"get": {"parameters": [{}, "p"]}}})", "paths[\"/a\"].get.parameters[1]: expected an object"},
      {R"({"/a": {"get": {"parameters": [{"required": "yes"}]}}})",
       "paths[\"/a\"].get.parameters[0].required: expected a boolean"},
      {R"({"/a": {"get": {"parameters": [{"schema": {"type": [1]}}]}}})",
       "paths[\"/a\"].get.parameters[0].schema.type[]: expected a string"},
      {R"({"/a": {"get": {"parameters": [{"schema": true}]}}})",
       "paths[\"/a\"].get.parameters[0].schema: expected an object"},
      {R"({"/a": {"get": {"requestBody": []}}})", "paths[\"/a\"].get.requestBody: expected an object"},
      {R"({"/a": {"get": {"requestBody": {"required": 1}}}})",
       "paths[\"/a\"].get.requestBody.required: expected a boolean"},
      {R"({"/a": {"get": {"parameters": [{"explode": "yes"}]}}})",
       "paths[\"/a\"].get.parameters[0].explode: expected a boolean"},
      {R"({"/a": {"get": {"parameters": [{"style": 1}]}}})", "paths[\"/a\"].get.parameters[0].style: expected a string"},
      // A path goes after the base URL as it is: without its "/", the base
      // URL's host could become user information ("http://api@127.0.0.1:9/x").
      {R"({"/a": {}, "@127.0.0.1:9/x": {"get": {"operationId": "x"}}})",
       "invalid path \"@127.0.0.1:9/x\": it must begin with \"/\""},
      {R"({"a": {}})", "invalid path \"a\": it must begin with \"/\""},
      {R"({"": {}})", "invalid path \"\": it must begin with \"/\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.paths);
    auto doc = LoadV3(R"({"openapi": "3.1.0", "paths": )" + c.paths + "}");
    ASSERT_FALSE(doc.has_value());
    EXPECT_EQ(doc.error().message, "Cannot create v3 model: " + c.message);
  }
}

TEST(LoadV3Test, HostileInputNeitherCrashesNorHangs) {
  // Nesting far deeper than any parser should follow, in skipped and in
  // read places.
  std::string deep(100000, '[');
  deep += std::string(100000, ']');
  const std::vector<std::string> texts = {
      R"({"openapi": "3.1.0", "info": )" + deep + R"(, "paths": {}})",
      R"({"openapi": "3.1.0", "paths": {"/a": {"get": {"x-deep": )" + deep + "}}}}",
      R"({"openapi": "3.1.0", "paths": {"/a": {"get": {"parameters": )" + deep + "}}}}",
      std::string(50000, '{'),
      R"({"openapi": "3.1.0", "paths": {"/a": {"get": {"summary": "\ud800"}}}})",
      // A model error in unbalanced text, with the version to look up
      // after the walk.
      R"({"olenapi": "3.1.0", "paths": {"/r": {"get": {"parameters": [{"name": 1}]}}, {"n": {"S": {}}}})",
  };
  for (const std::string& text : texts) {
    auto doc = LoadV3(text);
    // A text may load or be refused; the test asks only that each call returns. Extensions that
    // got through are decoded too, because the walk may have skipped a deep value that the Decoder
    // then has to turn down.
    if (doc) {
      for (const auto& item : doc->paths) {
        for (const auto& op : item.operations) {
          for (const auto& ext : op.extensions) (void)openapi::Decoder().Decode(ext);
        }
      }
    }
  }
}

TEST(LoadV3Test, PathItemsSharedParametersAndReferences) {
  // "x-note" and "x-meta" stand among the paths but are extensions, so just two path items remain,
  // although "x-meta" holds a "get".
  Document doc = MustLoad(R"({"openapi": "3.1.0", "paths": {
    "x-note": "skipped", "x-meta": {"get": {}},
    "/a/{id}": {
      "parameters": [{"name": "id", "in": "path", "schema": {"type": "string"}}, {"$ref": "#/components/parameters/Q"}],
      "get": {"parameters": [{"name": "q", "in": "query", "schema": {"type": "integer"}}]},
      "put": {"parameters": [{"name": "q", "in": "header"}]}
    },
    "/b": {"$ref": "#/components/pathItems/B", "delete": {"operationId": "own"}}
  }, "components": {
    "parameters": {"Q": {"name": "q", "in": "query", "schema": {"type": "boolean"}}},
    "pathItems": {"B": {"$ref": "#/components/pathItems/C", "delete": {"operationId": "theirs"}, "get": {}},
                  "C": {"post": {}, "parameters": [{"name": "c", "in": "query"}]}}
  }})");
  ASSERT_EQ(doc.paths.size(), 2u);
  auto params = [](const openapi::Operation& op) {
    std::string out;
    // A parameter without a type leaves the last field blank, so q in the header of put is printed
    // as "q:header: ".
    for (const auto& p : op.parameters) out += p.name + ":" + p.in + ":" + (p.types.empty() ? "" : p.types[0]) + " ";
    return out;
  };
  // The operation's own parameter wins over the path item's of the same name
  // and location; the others come first.
  EXPECT_EQ(params(doc.paths[0].operations.at(0)), "id:path:string q:query:integer ");
  EXPECT_EQ(params(doc.paths[0].operations.at(1)), "id:path:string q:query:boolean q:header: ");
  // The item's own delete is kept, B adds get and C, reached through B, adds post. The delete of B
  // is passed over because "/b" already has one.
  EXPECT_EQ(Methods(doc.paths[1]), "delete get post");
  EXPECT_EQ(doc.paths[1].operations[0].operation_id, "own");
  // Shared parameters come along with the referenced item: c is declared on C, not on "/b" or on
  // post itself.
  EXPECT_EQ(params(doc.paths[1].operations[2]), "c:query: ");

  auto circular = LoadV3(R"({"openapi": "3.1.0", "paths": {"/a": {"$ref": "#/components/pathItems/A"}},
    "components": {"pathItems": {"A": {"$ref": "#/components/pathItems/A"}}}})");
  ASSERT_FALSE(circular);
  EXPECT_EQ(circular.error().message, "Cannot create v3 model: circular reference \"#/components/pathItems/A\"");
}

TEST(LoadV3Test, ParameterTypesFromEnumConstAndParts) {
  struct Case {
    const char* schema;
    const char* type;
  };
  // With no "type" the values decide: null is left out, so [1, 2.5, null] is "number", and values
  // of different types, such as "a" and 1, give none. Parts work the same way: one that says
  // nothing about the type, such as {"minimum": 1}, is passed over, and integer against string
  // gives none. A stated "type" goes before the enum.
  const Case cases[] = {
      {R"({"enum": ["a", "b"]})", "string"},
      {R"({"enum": [1, 2.5, null]})", "number"},
      {R"({"const": true})", "boolean"},
      {R"({"enum": ["a", 1]})", ""},
      {R"({"allOf": [{"$ref": "#/components/schemas/N"}, {"minimum": 1}]})", "integer"},
      {R"({"oneOf": [{"type": "integer"}, {"$ref": "#/components/schemas/S"}]})", ""},
      {R"({"anyOf": [{"oneOf": [{"const": "x"}]}, {"type": "null"}]})", "string"},
      {R"({"type": "array", "enum": [[1]]})", "array"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.schema);
    Document doc = MustLoad(std::string(R"({"openapi": "3.1.0", "paths": {"/a": {"get": {"parameters": [
      {"name": "p", "in": "query", "schema": )") +
                            c.schema + R"(}]}}},
      "components": {"schemas": {"N": {"type": "integer"}, "S": {"type": "string"}}}})");
    const auto& types = doc.paths.at(0).operations.at(0).parameters.at(0).types;
    // An expected empty text stands for a parameter whose list of types is empty; otherwise only
    // the first type is compared.
    EXPECT_EQ(types.empty() ? "" : types.front(), c.type);
  }
}

TEST(LoadV3Test, ParameterEnumValuesAsTyped) {
  struct Case {
    const char* schema;
    std::vector<std::string> values;
  };
  const Case cases[] = {
      {R"({"type": "string", "enum": ["open", "paid"]})", {"open", "paid"}},
      {R"({"enum": ["a\"b", "caf\u00e9", "x y"]})", {"a\"b", "caf\u00e9", "x y"}},
      {R"({"enum": [1, 2.5e1, -3, true, null, {"a": 1}, [2]]})", {"1", "2.5e1", "-3", "true"}},
      {R"({"type": "string", "enum": []})", {}},
      {R"({"type": "string"})", {}},
      // A referenced list is followed down the chain of "$ref"s; a combined
      // one is not, and the schema's own list wins.
      {R"({"$ref": "#/components/schemas/E"})", {"r"}},
      {R"({"$ref": "#/components/schemas/Chained"})", {"r"}},
      {R"({"$ref": "#/components/schemas/OwnAndRef"})", {"own"}},
      {R"({"enum": ["mine"], "$ref": "#/components/schemas/E"})", {"mine"}},
      {R"({"$ref": "#/components/schemas/Plain"})", {}},
      {R"({"allOf": [{"enum": ["x"]}]})", {}},
      {R"({"allOf": [{"$ref": "#/components/schemas/E"}]})", {}},
      // A chain the type does not need may break: no values, and no error.
      {R"({"type": "string", "$ref": "#/components/schemas/Missing"})", {}},
      {R"({"type": "string", "$ref": "#/components/schemas/Loop"})", {}},
  };
  // Ends with the braces that close the whole document, so the texts put before it have to leave
  // the outermost object open and end with a comma.
  const std::string components = R"(
      "components": {"schemas": {"E": {"type": "string", "enum": ["r"]},
        "Chained": {"$ref": "#/components/schemas/E"},
        "OwnAndRef": {"enum": ["own"], "$ref": "#/components/schemas/E"},
        "Plain": {"type": "string"},
        "Loop": {"$ref": "#/components/schemas/Loop"}},
      "parameters": {"P": {"name": "p", "in": "query", "schema": {"$ref": "#/components/schemas/Chained"}},
        "Q": {"$ref": "#/components/parameters/P"}}}})";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.schema);
    Document doc = MustLoad(std::string(R"({"openapi": "3.1.0", "paths": {"/a": {"get": {"parameters": [
      {"name": "p", "in": "query", "schema": )") +
                            c.schema + "}]}}}," + components);
    // In the last two cases the type is stated on the schema itself, so the broken reference is
    // followed only for values. In BadReferencesAreModelErrors the schema has nothing but the
    // reference, and there the same kind of loop is an error.
    EXPECT_EQ(doc.paths.at(0).operations.at(0).parameters.at(0).values, c.values);
  }
  // A referenced parameter, directly or through another, on an operation or
  // its path item, offers the values its schema refers to.
  Document doc = MustLoad(R"({"openapi": "3.1.0", "paths": {"/a": {
      "parameters": [{"$ref": "#/components/parameters/Q"}],
      "get": {"parameters": [{"$ref": "#/components/parameters/P"}]},
      "post": {}}},)" + components);
  const auto& ops = doc.paths.at(0).operations;
  ASSERT_EQ(ops.size(), 2u);
  // Q refers to P, so the path item and get declare the same parameter and get ends up with its
  // own. Its schema goes through Chained to E, whose enum is "r".
  EXPECT_EQ(ops[0].parameters.at(0).values, std::vector<std::string>{"r"});
  // The post has no parameters of its own, so this one comes from the path item and takes one
  // reference more, from Q to P.
  EXPECT_EQ(ops[1].parameters.at(0).values, std::vector<std::string>{"r"});
}

TEST(LoadV3Test, TenThousandOperations) {
  // Ten thousand references to one small parameter are an ordinary document. The parameter is
  // under 100 bytes, so even if it is counted for each reference the sum stays below 1 MB, far
  // from the 80 MB limit.
  std::string text = R"({"openapi": "3.1.0", "paths": {)";
  for (int i = 0; i < 10000; ++i) {
    if (i > 0) text += ",\n";
    std::string n = std::to_string(i);
    text += "\"/r" + n + "\": {\"get\": {\"operationId\": \"op" + n +
            "\", \"parameters\": [{\"$ref\": \"#/components/parameters/Limit\"}]}}";
  }
  text +=
      R"(}, "components": {"parameters": {"Limit": {"name": "limit", "in": "query", "schema": {"type": "integer"}}}}})";
  Document doc = MustLoad(text);
  ASSERT_EQ(doc.paths.size(), 10000u);
  // The last path is checked because it is where a slip in order or a walk that stopped early
  // would show.
  EXPECT_EQ(doc.paths[9999].operations.at(0).operation_id, "op9999");
  EXPECT_EQ(doc.paths[9999].operations.at(0).parameters.at(0).name, "limit");
}

}  // namespace
