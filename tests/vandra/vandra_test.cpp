/*
 * Builds command trees from small OpenAPI descriptions and checks the commands, flags, warnings
 * and requests that come out. A test wraps its paths with Doc and hands them to Generated, which
 * reads the description, binds handlers that only record, and generates the commands under a fresh
 * root. The tree is then inspected through Find and Names, the log through warnings, and command
 * lines go through Run, whose handler calls land in calls. Recorded calls pile up and flag values
 * persist from one run to the next on the same tree, so the order of runs within a test matters.
 */
#include "vandra/vandra.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/execute.hpp"
#include "cli/help.hpp"

namespace {

using vandra::HandlerData;

// The logger's clock returns this fixed time, so tests can compare the log as one whole string. It
// is a plain C string: in a sum one of the first two parts has to be a std::string, as in
// std::string(kStamp) + "...".
const char* const kStamp = "2026/05/01 09:30:00";

// Builds a command tree from a description and runs command lines on it,
// recording what reaches the handler.
class Generated {
 public:
  // Binds every operationId in `ids` (all operations when empty) to a
  // handler that records its call.
  // `decoded_prefix` is handed to the reader, as the program does with
  // vandra::kExtensionPrefix. The root gets a persistent flag of each name
  // in `globals`; `options` go to the generator, and their handler for
  // operations without an id, when set, records its calls with the id "".
  explicit Generated(const std::string& json, std::vector<std::string> ids = {}, std::string_view decoded_prefix = {},
                     vandra::Options options = {}, const std::vector<std::string>& globals = {}) {
    // A fatal ASSERT can't be used in a constructor, so a description that does not load is
    // reported with EXPECT and the constructor returns. root_ is then null, and root, Find and Run
    // have no tree to work on.
    auto doc = openapi::LoadV3(json, 0, decoded_prefix);
    EXPECT_TRUE(doc.has_value()) << (doc ? "" : doc.error().message);
    if (!doc) return;
    if (ids.empty()) {
      for (const auto& item : doc->paths) {
        for (const auto& op : item.operations) ids.emplace_back(op.operation_id);
      }
    }
    for (const std::string& id : ids) {
      // The handler keeps its own copy of the id but refers to this object, which must not move
      // while commands can run.
      handlers_[id] = [this, id](cli::Command&, const cli::Args& args, HandlerData data) -> base::Status {
        calls_.push_back({id, args, std::move(data)});
        return base::Ok();
      };
    }
    // The handler a test passes in is only a switch: it is replaced by a recorder and never
    // called.
    if (options.unnamed) {
      options.unnamed = [this](cli::Command&, const cli::Args& args, HandlerData data) -> base::Status {
        calls_.push_back({"", args, std::move(data)});
        return base::Ok();
      };
    }
    root_ = std::make_unique<cli::Command>("tessaro");
    for (const std::string& name : globals) root_->PersistentFlags().String(name, '\0', "", "global");
    base::Logger log(warnings_, [] { return std::string(kStamp); });
    status_ = vandra::BootstrapV3Commands(*root_, handlers_, *doc, log, options);
  }

  struct Call {
    std::string id;
    cli::Args args;
    HandlerData data;
  };

  cli::Command& root() { return *root_; }
  const base::Status& status() const { return status_; }
  const std::string& warnings() const { return warnings_.text(); }
  const std::vector<Call>& calls() const { return calls_; }

  // Names of the commands under `cmd`, space-separated.
  static std::string Names(const cli::Command& cmd) {
    std::string out;
    for (const auto& child : cmd.commands()) {
      if (!out.empty()) out += ' ';
      out += child->Name();
    }
    return out;
  }

  // Follows exact names from the root; aliases don't count. An empty path gives the root, a name
  // not found gives nullptr, and of two siblings with one name the last is taken.
  cli::Command* Find(const std::vector<std::string>& path) {
    cli::Command* cmd = root_.get();
    for (const std::string& name : path) {
      cli::Command* next = nullptr;
      for (const auto& child : cmd->commands()) {
        if (child->Name() == name) next = child.get();
      }
      if (next == nullptr) return nullptr;
      cmd = next;
    }
    return cmd;
  }

  // Runs a command line; returns the error text ("" on success).
  std::string Run(const std::vector<std::string>& args) {
    base::StringWriter out;
    base::StringWriter err;
    base::StringReader in("");
    base::IOStreams io{out, err, in};
    base::Status status = cli::Execute(*root_, args, io);
    return status ? std::string() : status.error().message;
  }

 private:
  vandra::HandlerMap handlers_;
  std::unique_ptr<cli::Command> root_;
  base::StringWriter warnings_;
  base::Status status_;
  std::vector<Call> calls_;
};

// Joins JSON texts without checking them, so a test can put an extension value that is not valid
// JSON, such as tru, into a description.
std::string Doc(const std::string& paths, const std::string& components = "{}") {
  return R"({"openapi": "3.1.0", "info": {"title": "t", "version": "1"}, "paths": )" + paths + R"(, "components": )" +
         components + "}";
}

// Operations keep the order of the description, but those without a group come first: ping and
// health are written after both groups have begun and still lead the list.
TEST(BootstrapTest, CommandOrderUngroupedFirstGroupsByFirstOperation) {
  Generated g(Doc(R"({
    "/customers": {
      "post": {"operationId": "customers_create", "summary": "Create customer", "x-cli-group": "customers", "x-cli-name": "create"},
      "get": {"operationId": "customers_list", "summary": "List customers", "x-cli-group": "customers", "x-cli-name": "list"}
    },
    "/invoices": {
      "get": {"operationId": "invoices_list", "summary": "List invoices", "x-cli-group": "invoices", "x-cli-name": "list"},
      "post": {"operationId": "invoices_create", "summary": "Create invoice", "x-cli-group": "invoices", "x-cli-name": "create"}
    },
    "/ping": {"get": {"operationId": "ping", "description": "Checks the service"}},
    "/customers/{id}": {"get": {"operationId": "customers_get", "summary": "Get customer", "x-cli-group": "customers", "x-cli-name": "get",
                                "parameters": [{"name": "id", "in": "path", "schema": {"type": "string"}}]}},
    "/health": {"get": {"operationId": "health_check", "summary": "Health", "x-cli-name": "health"}}
  })"));
  ASSERT_TRUE(g.status());
  EXPECT_EQ(Generated::Names(g.root()), "ping health customers invoices");
  EXPECT_EQ(Generated::Names(*g.Find({"customers"})), "create list get");
  EXPECT_EQ(Generated::Names(*g.Find({"invoices"})), "list create");
  EXPECT_EQ(g.Find({"customers"})->short_desc(), "Operations on customers");
  EXPECT_FALSE(g.Find({"customers"})->has_action());
  EXPECT_EQ(g.Find({"customers", "create"})->short_desc(), "Create customer");
  // Without a summary the description stands in; without a name the operationId.
  EXPECT_EQ(g.Find({"ping"})->short_desc(), "Checks the service");
  EXPECT_EQ(g.warnings(), "");
}

TEST(BootstrapTest, IgnoredHiddenAndAliases) {
  // The ignored post has a parameter without a type and a body without a name, both of which would
  // bring a warning in a command that is made.
  Generated g(Doc(R"({
    "/a": {
      "get": {"operationId": "a_list", "x-cli-group": "a", "x-cli-name": "list", "x-cli-aliases": ["ls"], "summary": "List"},
      "post": {"operationId": "a_create", "x-cli-group": "a", "x-cli-name": "create", "x-cli-ignored": true,
               "parameters": [{"name": "p"}], "requestBody": {}},
      "delete": {"operationId": "a_purge", "x-cli-group": "a", "x-cli-name": "purge", "x-cli-hidden": true}
    }
  })"));
  ASSERT_TRUE(g.status());
  EXPECT_EQ(Generated::Names(*g.Find({"a"})), "list purge");
  // An ignored operation writes none of its warnings.
  EXPECT_EQ(g.warnings(), "");
  EXPECT_TRUE(g.Find({"a", "purge"})->hidden());
  EXPECT_FALSE(g.Find({"a", "list"})->hidden());

  EXPECT_EQ(g.Run({"a", "purge"}), "");
  EXPECT_EQ(g.Run({"a", "ls"}), "");
  ASSERT_EQ(g.calls().size(), 2u);
  EXPECT_EQ(g.calls()[0].id, "a_purge");
  EXPECT_EQ(g.calls()[1].id, "a_list");
}

TEST(BootstrapTest, ParameterFlagsKindsListsAndWarnings) {
  // Of a list of types the first one counts: limit with integer before null becomes an integer
  // flag, while odd with null first is of the unhandled type null. A parameter with no schema
  // falls back to string with a warning; one whose schema is empty gets no flag at all.
  Generated g(Doc(R"({"/things/{id}": {"get": {"operationId": "things_get", "x-cli-name": "get", "parameters": [
    {"name": "id", "in": "path", "required": true, "description": "Thing id", "schema": {"type": "string"}},
    {"name": "limit", "in": "query", "schema": {"type": ["integer", "null"]}},
    {"name": "odd", "in": "query", "required": true, "schema": {"type": ["null", "integer"]}},
    {"name": "ratio", "in": "query", "schema": {"type": "number"}},
    {"name": "X-Trace", "in": "header", "schema": {"type": "boolean"}},
    {"name": "session", "in": "cookie"},
    {"name": "tags", "in": "query", "schema": {"type": "array"}},
    {"name": "elsewhere", "in": "body", "schema": {"type": "string"}},
    {"name": "empty", "in": "query", "schema": {}}
  ]}}})"));
  ASSERT_TRUE(g.status());
  EXPECT_EQ(g.warnings(), std::string(kStamp) + " WARN TODO: Unhandled param name=odd type=null\n" + kStamp +
                              " WARN No type set for param, defaulting to string param=session id=things_get\n" +
                              kStamp + " WARN TODO: Unhandled param name=empty type=\"\"\n");

  cli::Command* cmd = g.Find({"get"});
  ASSERT_NE(cmd, nullptr);
  struct Want {
    const char* name;
    cli::FlagKind kind;
    bool required;
    const char* usage;
  };
  // Listed in the order of the flags, which are compared by index. odd and empty are absent,
  // having got no flag; elsewhere has a flag although its place, body, is not one of the four the
  // handler data has lists for.
  const Want want[] = {
      {"id", cli::FlagKind::kString, true, "Thing id"}, {"limit", cli::FlagKind::kInt, false, ""},
      {"ratio", cli::FlagKind::kFloat, false, ""},      {"X-Trace", cli::FlagKind::kBool, false, ""},
      {"session", cli::FlagKind::kString, false, ""},   {"tags", cli::FlagKind::kStringList, false, ""},
      {"elsewhere", cli::FlagKind::kString, false, ""},
  };
  const auto& flags = cmd->Flags().flags();
  // The parameters' flags, then --dry-run and the jq filter every
  // operation command takes.
  ASSERT_EQ(flags.size(), std::size(want) + 2);
  EXPECT_EQ(flags[std::size(want)]->name(), "dry-run");
  EXPECT_EQ(flags.back()->name(), "jq");
  EXPECT_EQ(flags.back()->shorthand(), 'q');
  EXPECT_EQ(flags.back()->kind(), cli::FlagKind::kString);
  for (std::size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(flags[i]->name(), want[i].name);
    EXPECT_EQ(flags[i]->kind(), want[i].kind);
    EXPECT_EQ(flags[i]->required(), want[i].required);
    EXPECT_EQ(flags[i]->usage(), want[i].usage);
    EXPECT_EQ(flags[i]->shorthand(), '\0');
  }

  // The unhandled required parameter has no flag and no required mark.
  EXPECT_EQ(g.Run({"get", "--id", "7"}), "");
  ASSERT_EQ(g.calls().size(), 1u);
  const HandlerData& data = g.calls()[0].data;
  auto names = [](const std::vector<vandra::ParamMeta>& list) {
    std::string out;
    for (const auto& p : list) out += p.name + ":" + std::string(vandra::ParamTypeName(p.type)) + " ";
    return out;
  };
  EXPECT_EQ(data.method, "get");
  EXPECT_EQ(data.path, "/things/7");
  EXPECT_EQ(names(data.path_params), "id:string ");
  // The lists describe the parameters of the command, not the ones set on the command line: only
  // --id was given, yet limit, ratio and tags are here. elsewhere turns up in none of the four
  // lists.
  EXPECT_EQ(names(data.query_params), "limit:integer ratio:number tags:array ");
  EXPECT_EQ(names(data.header_params), "X-Trace:boolean ");
  EXPECT_EQ(names(data.cookie_params), "session:string ");
  EXPECT_FALSE(data.request_body_param.has_value());
}

TEST(BootstrapTest, BodyFlagNamingAndRequiredMarks) {
  // Covers a body without a name, one named by its extension and one reached through a reference.
  // The default name vandra-data comes with a warning, so the middle one writes none.
  Generated g(Doc(R"({"/a": {
    "post": {"operationId": "a_create", "x-cli-name": "create", "requestBody": {"required": true, "description": "The thing"}},
    "put": {"operationId": "a_replace", "x-cli-name": "replace", "requestBody": {"x-cli-name": "data"}},
    "patch": {"operationId": "a_touch", "x-cli-name": "touch", "requestBody": {"$ref": "#/components/requestBodies/B"}}
  }})",
                  R"({"requestBodies": {"B": {"description": "shared"}}})"));
  ASSERT_TRUE(g.status());
  EXPECT_EQ(g.warnings(), std::string(kStamp) +
                              " WARN No name set of requestBody, defaulting to vandra-data id=a_create\n" + kStamp +
                              " WARN No name set of requestBody, defaulting to vandra-data id=a_touch\n");
  cli::Flag* create = g.Find({"create"})->Flags().Lookup("vandra-data");
  ASSERT_NE(create, nullptr);
  EXPECT_TRUE(create->required());
  EXPECT_EQ(create->usage(), "The thing");
  EXPECT_EQ(create->kind(), cli::FlagKind::kString);
  EXPECT_EQ(g.Find({"replace"})->Flags().Lookup("vandra-data"), nullptr);
  ASSERT_NE(g.Find({"replace"})->Flags().Lookup("data"), nullptr);
  EXPECT_FALSE(g.Find({"replace"})->Flags().Lookup("data")->required());
  EXPECT_EQ(g.Find({"touch"})->Flags().Lookup("vandra-data")->usage(), "shared");

  // replace has an optional body and runs without its flag; create has to stop before its handler.
  // So of three runs two are recorded, and the first of them is replace.
  EXPECT_EQ(g.Run({"create"}), "required flag(s) \"vandra-data\" not set");
  EXPECT_EQ(g.Run({"replace"}), "");
  EXPECT_EQ(g.Run({"create", "--vandra-data", "{}"}), "");
  ASSERT_EQ(g.calls().size(), 2u);
  // replace ran without --data, and still its handler gets the body parameter: the field tells
  // that the operation takes a body, not that one was given.
  ASSERT_TRUE(g.calls()[0].data.request_body_param.has_value());
  EXPECT_EQ(g.calls()[0].data.request_body_param->name, "data");
  EXPECT_EQ(g.calls()[0].data.request_body_param->type, vandra::ParamType::kString);
  EXPECT_EQ(g.calls()[1].data.request_body_param->name, "vandra-data");
}

// Only a_list is bound. The missing handler is reported after the parameters and the body have
// been gone through, so a_create writes its two other warnings first, and then no command is made.
TEST(BootstrapTest, MissingHandlerSkipsAfterItsOtherWarnings) {
  Generated g(Doc(R"({"/a": {
    "get": {"operationId": "a_list", "x-cli-group": "a", "x-cli-name": "list"},
    "post": {"operationId": "a_create", "x-cli-group": "a", "x-cli-name": "create",
             "parameters": [{"name": "q", "in": "query"}], "requestBody": {}}
  }})"),
              {"a_list"});
  ASSERT_TRUE(g.status());
  EXPECT_EQ(g.warnings(), std::string(kStamp) +
                              " WARN No type set for param, defaulting to string param=q id=a_create\n" + kStamp +
                              " WARN No name set of requestBody, defaulting to vandra-data id=a_create\n" + kStamp +
                              " WARN No handler defined, skipping id=a_create\n");
  EXPECT_EQ(Generated::Names(*g.Find({"a"})), "list");
}

TEST(BootstrapTest, UndecodableExtensionStopsTheWalk) {
  struct Case {
    std::string name;
    std::string bad_operation;
  };
  // Ignoring an operation does not spare its extensions from decoding, and x-docs fails the walk
  // just as the extensions that shape commands do.
  const Case cases[] = {
      {"operation", R"({"operationId": "c", "x-cli-group": "g", "x-docs": [1 2]})"},
      {"ignored operation", R"({"operationId": "c", "x-cli-ignored": true, "x-docs": tru})"},
      {"request body", R"({"operationId": "c", "requestBody": {"x-cli-name": [1 2]}})"},
      {"wrong type", R"({"operationId": "c", "x-cli-hidden": "yes"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // a is ungrouped and comes before the failure, b comes before it but in a group, d comes
    // after. Only a survives, which shows that groups are not added to the root as soon as their
    // first operation is met.
    Generated g(Doc(R"({
      "/a": {"get": {"operationId": "a"}},
      "/b": {"get": {"operationId": "b", "x-cli-group": "g"}},
      "/c": {"get": )" +
                    c.bad_operation + R"(},
      "/d": {"get": {"operationId": "d"}}
    })"));
    EXPECT_FALSE(g.status());
    // The ungrouped command made before the failure stays; no group at all.
    EXPECT_EQ(Generated::Names(g.root()), "a");
  }
  Generated wrong(Doc(R"({"/c": {"get": {"operationId": "c", "x-cli-hidden": "yes"}}})"));
  EXPECT_EQ(wrong.status().error().message, "extension \"x-cli-hidden\": expected a boolean");
}

// Every command under `cmd` with its help text, depth first.
std::string Tree(cli::Command& cmd) {
  std::string out = cli::HelpText(cmd);
  for (const auto& child : cmd.commands()) out += "\n--- " + child->Name() + "\n" + Tree(*child);
  return out;
}

// The generator gets the values of its own extensions decoded by the
// reader when the program asks for it; the commands, warnings and errors
// must be those it makes when it decodes them itself.
TEST(BootstrapTest, ExtensionsDecodedByTheReaderMakeTheSameCommands) {
  // The first description decodes in full; the second has a value of the wrong type, the third a
  // paging entry without a page size, and the last one breaks in x-bad, after an operation that
  // belongs to a group.
  const std::string docs[] = {
      Doc(R"({
        "/a": {"get": {"operationId": "a", "x-cli-group": "things", "x-cli-name": "list", "x-docs": [{"k": "v"}],
                       "x-cli-aliases": ["ls", "l"], "x-cli-paging": {"style": "offset", "page-size": 50},
                       "parameters": [{"name": "limit", "in": "query", "schema": {"type": "integer"}},
                                      {"name": "offset", "in": "query", "schema": {"type": "integer"}}]},
               "post": {"operationId": "b", "x-cli-group": "things", "x-cli-hidden": true,
                        "requestBody": {"x-cli-name": "payload", "description": "The thing"}}},
        "/c": {"get": {"operationId": "c", "x-cli-group": "other", "x-cli-ignored": true}},
        "/d": {"get": {"operationId": "d", "x-cli-group": "other", "x-cli-paging": {"style": "cursor", "page-size": 2}}}
      })"),
      Doc(R"({"/e": {"get": {"operationId": "e", "x-cli-hidden": "yes"}}})"),
      Doc(R"({"/f": {"get": {"operationId": "f", "x-cli-paging": {"style": "pages"}}}})"),
      Doc(R"({"/g": {"get": {"operationId": "g", "x-cli-group": "g"}}, "/h": {"get": {"operationId": "h", "x-bad": tru}}})"),
  };
  for (const std::string& doc : docs) {
    SCOPED_TRACE(doc);
    Generated itself(doc);
    // Only the prefix given to the reader differs between the two. After a failure the trees are
    // compared as well, so commands made before it have to match.
    Generated by_reader(doc, {}, vandra::kExtensionPrefix);
    EXPECT_EQ(Tree(by_reader.root()), Tree(itself.root()));
    EXPECT_EQ(by_reader.warnings(), itself.warnings());
    EXPECT_EQ(by_reader.status().has_value(), itself.status().has_value());
    if (!itself.status()) {
      EXPECT_EQ(by_reader.status().error().message, itself.status().error().message);
    }
  }
}

TEST(BootstrapTest, PathValuesAreRenderedByTypeAndEncodedAsOneSegment) {
  const std::string doc =
      Doc(R"({"/m/{customer_id}/{meter_id}/{n}/{i}/{b}": {"get": {"operationId": "op", "parameters": [
    {"name": "customer_id", "in": "path", "required": true, "schema": {"type": "string"}},
    {"name": "meter_id", "in": "path", "required": true, "schema": {"type": "string"}},
    {"name": "n", "in": "path", "schema": {"type": "number"}},
    {"name": "i", "in": "path", "schema": {"type": "integer"}},
    {"name": "b", "in": "path", "schema": {"type": "boolean"}}
  ]}}})");
  struct Case {
    std::vector<std::string> args;
    std::string path;
  };
  // Unset values render as 0, 0 and false. The number 1000000 is written as 1e+06 and its plus
  // sign escaped, giving 1e%2B06; 0x10 is read as hexadecimal and gives 16. A slash becomes %2F,
  // so ../customers stays one segment. The value {meter_id} comes out as %7Bmeter_id%7D and is not
  // taken for a placeholder when the next value is put in. An empty string leaves an empty
  // segment, hence the double slash in /m//b.
  const Case cases[] = {
      {{"--customer_id", "a", "--meter_id", "b"}, "/m/a/b/0/0/false"},
      {{"--customer_id", "x/y", "--meter_id", "../customers"}, "/m/x%2Fy/..%2Fcustomers/0/0/false"},
      {{"--customer_id", "a b?c#d%", "--meter_id", "caf\xc3\xa9~_.-"}, "/m/a%20b%3Fc%23d%25/caf%C3%A9~_.-/0/0/false"},
      {{"--customer_id", "{meter_id}", "--meter_id", "z"}, "/m/%7Bmeter_id%7D/z/0/0/false"},
      {{"--customer_id", "", "--meter_id", "b", "--n", "1000000", "--i", "-3", "--b"}, "/m//b/1e%2B06/-3/true"},
      {{"--customer_id", "a", "--meter_id", "b", "--n", "2.5", "--i", "0x10", "--b=false"}, "/m/a/b/2.5/16/false"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // A fresh tree for each case, because a flag value set in one case would still be there in the
    // next, and calls would hold more than one entry.
    Generated g(doc);
    std::vector<std::string> args = {"op"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(g.Run(args), "");
    ASSERT_EQ(g.calls().size(), 1u);
    EXPECT_EQ(g.calls()[0].data.path, c.path);
  }
}

TEST(BootstrapTest, PositionalWordsReachTheHandlerAndRequiredFlagsAreEnforced) {
  Generated g(
      Doc(R"({"/invoices/{id}": {"get": {"operationId": "invoices_get", "x-cli-group": "invoices", "x-cli-name": "get",
    "parameters": [{"name": "id", "in": "path", "required": true, "schema": {"type": "string"}}]}}})"));
  // The path parameter comes from its flag or from the one positional word.
  // Flag values stay set between runs of one command tree, so the run
  // with --id comes last.
  EXPECT_EQ(g.Run({"invoices", "get"}), "required flag(s) \"id\" not set");
  // The required mark is met by a positional word as well as by the flag, but giving both is an
  // error found before the handler is called, so a single call is recorded.
  EXPECT_EQ(g.Run({"invoices", "get", "inv_1"}), "");
  EXPECT_EQ(g.Run({"invoices", "get", "--id", "inv_1", "extra"}),
            "path parameter \"id\" given both as --id and as an argument");
  ASSERT_EQ(g.calls().size(), 1u);
  // The word is still among the arguments after it has filled the path.
  EXPECT_EQ(g.calls()[0].args, cli::Args{"inv_1"});
  EXPECT_EQ(g.calls()[0].data.path, "/invoices/inv_1");
}

TEST(BootstrapTest, ArrayQueryParametersTakeRepeatableFlags) {
  // With neither style nor explode given, a list explodes and has a comma as separator;
  // pipeDelimited and spaceDelimited bring their own separator, and pipes shows that such a list
  // does not explode unless told to, as spaces is.
  Generated g(Doc(R"({"/pets": {"get": {"operationId": "find", "parameters": [
    {"name": "status", "in": "query", "required": true, "schema": {"type": "array", "items": {"type": "string"}}},
    {"name": "tags", "in": "query", "explode": false, "schema": {"type": "array"}},
    {"name": "pipes", "in": "query", "style": "pipeDelimited", "schema": {"type": "array"}},
    {"name": "spaces", "in": "query", "style": "spaceDelimited", "explode": true, "schema": {"type": "array"}},
    {"name": "deep", "in": "query", "style": "deepObject", "schema": {"type": "array"}},
    {"name": "X-List", "in": "header", "schema": {"type": "array"}}
  ]}}})"));
  ASSERT_TRUE(g.status());
  // Only a list a query can carry gets a flag.
  EXPECT_EQ(g.warnings(), std::string(kStamp) + " WARN TODO: Unhandled param name=deep type=array\n" + kStamp +
                              " WARN TODO: Unhandled param name=X-List type=array\n");
  const cli::Flag* status = g.Find({"find"})->Flags().Lookup("status");
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->kind(), cli::FlagKind::kStringList);
  EXPECT_TRUE(status->required());

  EXPECT_EQ(g.Run({"find", "--tags", "a"}), "required flag(s) \"status\" not set");
  EXPECT_EQ(g.Run({"find", "--status", "sold", "--status", "pending,\"a,b\""}), "");
  ASSERT_EQ(g.calls().size(), 1u);
  struct Want {
    std::string name;
    bool explode;
    std::string_view separator;
  };
  const Want want[] = {{"status", true, ","}, {"tags", false, ","}, {"pipes", false, "|"}, {"spaces", true, "%20"}};
  const auto& params = g.calls()[0].data.query_params;
  ASSERT_EQ(params.size(), std::size(want));
  for (std::size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(params[i].name, want[i].name);
    EXPECT_EQ(params[i].type, vandra::ParamType::kArray);
    EXPECT_EQ(params[i].explode, want[i].explode);
    EXPECT_EQ(params[i].separator, want[i].separator);
  }
  // The flag given twice adds up, and each value is split at commas outside quotes: sold gives one
  // entry, pending,"a,b" gives pending and a,b.
  EXPECT_EQ(status->list_value(), (std::vector<std::string>{"sold", "pending", "a,b"}));
}

TEST(BootstrapTest, GeneratedFlagsNeverShadowGlobalFlags) {
  // A flag that would hide a global one is renamed with its place in front: path-output,
  // header-help, body-api-key. For api-key in the query that gives query-api-key, the name of
  // another parameter further down the list, so a number is added: query-api-key-2. help is kept
  // free though the test adds no global flag of that name.
  Generated g(Doc(R"({"/a/{output}": {"post": {"operationId": "op", "parameters": [
    {"name": "api-key", "in": "query", "schema": {"type": "string"}},
    {"name": "output", "in": "path", "required": true, "schema": {"type": "string"}},
    {"name": "help", "in": "header", "schema": {"type": "boolean"}},
    {"name": "query-api-key", "in": "query", "schema": {"type": "string"}},
    {"name": "limit", "in": "query", "schema": {"type": "integer"}}
  ], "requestBody": {"x-cli-name": "api-key"}}}})"),
              {}, {}, {}, {"api-key", "output"});
  ASSERT_TRUE(g.status());
  EXPECT_EQ(g.warnings(),
            std::string(kStamp) +
                " WARN Flag named like a global flag, renamed name=api-key flag=query-api-key-2 id=op\n" + kStamp +
                " WARN Flag named like a global flag, renamed name=output flag=path-output id=op\n" + kStamp +
                " WARN Flag named like a global flag, renamed name=help flag=header-help id=op\n" + kStamp +
                " WARN Flag named like a global flag, renamed name=api-key flag=body-api-key id=op\n");
  cli::Command* cmd = g.Find({"op"});
  ASSERT_NE(cmd, nullptr);
  std::vector<std::string> names;
  for (const auto& flag : cmd->Flags().flags()) names.push_back(flag->name());
  EXPECT_EQ(names, (std::vector<std::string>{"query-api-key-2", "path-output", "header-help", "query-api-key", "limit",
                                             "body-api-key", "data", "dry-run", "jq"}));

  // The global flags keep their meaning; the parameters get their values
  // from their own flags, by argument too.
  EXPECT_EQ(g.Run({"op", "--api-key", "secret", "--query-api-key-2", "q", "--body-api-key", "{}", "o1"}), "");
  ASSERT_EQ(g.calls().size(), 1u);
  const HandlerData& data = g.calls()[0].data;
  EXPECT_EQ(data.path, "/a/o1");
  ASSERT_EQ(data.query_params.size(), 3u);
  EXPECT_EQ(data.query_params[0].name, "api-key");
  // flag_name gives the flag a parameter is read from; the field flag stays empty when the
  // parameter was not renamed, as for limit.
  EXPECT_EQ(data.query_params[0].flag_name(), "query-api-key-2");
  EXPECT_EQ(data.query_params[1].flag_name(), "query-api-key");
  EXPECT_EQ(data.query_params[2].flag, "");
  EXPECT_EQ(data.path_params.at(0).flag_name(), "path-output");
  EXPECT_EQ(data.request_body_param->name, "body-api-key");
  // Looked up from the command, api-key still finds the root's flag with its own usage text:
  // nothing on the way hides it.
  EXPECT_EQ(cmd->LookupFlag("api-key")->string_value(), "secret");
  EXPECT_EQ(cmd->LookupFlag("api-key")->usage(), "global");
  EXPECT_EQ(g.Run({"op", "--path-output", "o1", "x"}),
            "path parameter \"output\" given both as --path-output and as an argument");
}

TEST(BootstrapTest, DescriptionTextsShowTheirControlCharacters) {
  Generated g(Doc(R"({"/a": {"get": {"operationId": "op", "x-cli-group": "g\u001b[2J", "x-cli-name": "li\nst",
    "x-cli-aliases": ["l\ts"], "summary": "Lists\u001b]0;owned\u0007 \u009b31m all",
    "parameters": [
      {"name": "st\u001bate", "in": "query", "description": "State\u001b[31m\ttabbed\nnext line",
       "schema": {"type": "string", "enum": ["open", "bad\u001b[1m", "two\nlines", "tab\tbed"]}}
    ]}},
    "/b": {"get": {"operationId": "b\u0085"}}})"));
  ASSERT_TRUE(g.status());
  EXPECT_EQ(Generated::Names(g.root()), "b\\u0085 g\\x1b[2J");
  cli::Command* group = g.Find({"g\\x1b[2J"});
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->short_desc(), "Operations on g\\x1b[2J");
  cli::Command* cmd = g.Find({"g\\x1b[2J", "li\\nst"});
  ASSERT_NE(cmd, nullptr);
  EXPECT_EQ(cmd->aliases(), std::vector<std::string>{"l\\ts"});
  EXPECT_EQ(cmd->short_desc(), "Lists\\x1b]0;owned\\x07 \\u009b31m all");
  const cli::Flag* flag = cmd->Flags().Lookup("st\\x1bate");
  ASSERT_NE(flag, nullptr);
  // Free text keeps its line feeds and tabs, as an answer's text does.
  EXPECT_EQ(flag->usage(), "State\\x1b[31m\ttabbed\nnext line");
  // A completion value with a control character is dropped, not written out, and line feed and tab
  // count here too: of four only open is left.
  EXPECT_EQ(flag->values(), (std::vector<std::string>{"open"}));
  const std::string help = Tree(g.root());
  EXPECT_EQ(help.find('\x1b'), std::string::npos) << help;
  // The bytes c2 9b are U+009B in UTF-8, so this looks for the control character itself and not
  // for its written form.
  EXPECT_EQ(help.find("\xc2\x9b"), std::string::npos) << help;

  // The flag sends the parameter by its own name.
  EXPECT_EQ(g.Run({"g\\x1b[2J", "l\\ts", "--st\\x1bate", "open"}), "");
  ASSERT_EQ(g.calls().size(), 1u);
  // The literal is split because the a of ate is a hexadecimal digit and would be read as part of
  // the escape before it.
  EXPECT_EQ(g.calls()[0].data.query_params.at(0).name,
            "st\x1b"
            "ate");
  EXPECT_EQ(g.calls()[0].data.query_params.at(0).flag, "st\\x1bate");
}

TEST(BootstrapTest, OperationsWithoutIdAreNamedFromMethodAndPathWhenAsked) {
  // /starships/{uid} and the same path with a slash at the end both lead to get-starships-uid. The
  // first takes it; the name ending in -2 is the id of an operation written further down, so the
  // second gets -3. Names set by ids therefore have to be known before others are made up.
  const std::string doc = Doc(R"({
    "/starships/{uid}": {"parameters": [{"name": "uid", "in": "path", "required": true, "schema": {"type": "string"}}],
                         "get": {}, "delete": {"summary": "Scrap"}},
    "/starships/{uid}/": {"parameters": [{"name": "uid", "in": "path", "required": true, "schema": {"type": "string"}}],
                          "get": {}},
    "/starships": {"post": {"requestBody": {}}, "get": {"operationId": "get-starships-uid-2"}},
    "/": {"get": {"x-cli-name": "root"}},
    "/v1/caf\u00e9.json": {"put": {}}
  })");
  Generated named(doc, {"get-starships-uid-2"}, {},
                  vandra::Options{[](cli::Command&, const cli::Args&, HandlerData) { return base::Ok(); }});
  ASSERT_TRUE(named.status());
  // In a name made from a path the braces are dropped, slashes and dots become hyphens and the
  // accented letter is kept.
  EXPECT_EQ(Generated::Names(named.root()),
            "get-starships-uid delete-starships-uid get-starships-uid-3 get-starships-uid-2 post-starships root "
            "put-v1-caf\xc3\xa9-json");
  // Five operations were named this way: the get and the delete on /starships/{uid}, the get with
  // the slash at the end, the post and the put. The one named root has no id either but brings its
  // own name, so it is not counted.
  EXPECT_EQ(named.warnings(), std::string(kStamp) +
                                  " WARN No name set of requestBody, defaulting to vandra-data id=post-starships\n" +
                                  kStamp + " WARN No operationId, commands named from method and path count=5\n");
  EXPECT_EQ(named.Run({"get-starships-uid", "u1"}), "");
  EXPECT_EQ(named.Run({"get-starships-uid-2"}), "");
  ASSERT_EQ(named.calls().size(), 2u);
  EXPECT_EQ(named.calls()[0].id, "");
  EXPECT_EQ(named.calls()[0].data.path, "/starships/u1");
  EXPECT_EQ(named.calls()[1].id, "get-starships-uid-2");

  // Without the option they have no handler, as before.
  Generated plain(doc, {"get-starships-uid-2"});
  ASSERT_TRUE(plain.status());
  EXPECT_EQ(Generated::Names(plain.root()), "get-starships-uid-2");
}

TEST(BootstrapTest, ExtensionNestedPastTheLimitIsNamedInAWarning) {
  const std::string deep = std::string(300, '[') + std::string(300, ']');
  struct Case {
    std::string operation;
    std::string warning;
  };
  // The warning tells where the value stands: x-deep on the operation itself, requestBody.x-deep
  // for one on its body. x-fine before it shows that the extension nested too deeply is named, not
  // the first one.
  const Case cases[] = {
      {R"({"operationId": "c", "x-fine": 1, "x-deep": )" + deep + "}",
       " WARN Extension nested too deeply, commands from here on and all groups are left out limit=256 path=/c "
       "method=get extension=x-deep\n"},
      {R"({"operationId": "c", "requestBody": {"x-cli-name": "data", "x-deep": )" + deep + "}}",
       " WARN Extension nested too deeply, commands from here on and all groups are left out limit=256 path=/c "
       "method=get extension=requestBody.x-deep\n"},
      // Other extensions that do not decode stop the walk as ever, silently.
      {R"({"operationId": "c", "x-bad": [1 2]})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    Generated g(Doc(R"({"/a": {"get": {"operationId": "a"}}, "/b": {"get": {"operationId": "b", "x-cli-group": "g"}},
                        "/c": {"get": )" +
                    c.operation + R"(}, "/d": {"get": {"operationId": "d"}}})"));
    EXPECT_FALSE(g.status());
    EXPECT_EQ(Generated::Names(g.root()), "a");
    EXPECT_EQ(g.warnings(), c.warning.empty() ? "" : kStamp + c.warning);
  }
}

TEST(EscapePathSegmentTest, KeepsOnlyUnreservedBytes) {
  struct Case {
    std::string in, want;
  };
  // Letters, digits, hyphen, dot, underscore and tilde stay; the other bytes here become a percent
  // sign and two uppercase hexadecimal digits, also where they are not valid UTF-8, as with 0xff.
  // The last input is given its length, as a string made from the literal alone would end at the
  // zero byte.
  const Case cases[] = {
      {"", ""},
      {"AZaz09-._~", "AZaz09-._~"},
      {"/?#[]@!$&'()*+,;=% ", "%2F%3F%23%5B%5D%40%21%24%26%27%28%29%2A%2B%2C%3B%3D%25%20"},
      {std::string("\0\x7f\xff", 3), "%00%7F%FF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(vandra::EscapePathSegment(c.in), c.want);
  }
}

}  // namespace
