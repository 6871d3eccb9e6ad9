// Prepared commands against the walk they stand for: for every description
// at hand, the same tree, the same help, the same requests and the same
// warnings.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/execute.hpp"
#include "cli/help.hpp"
#include "vandra/vandra.hpp"

namespace {

// The walk's logger gets this time from a lambda and AttachPreparedCommands gets it as an
// argument, so warnings written either way can be compared as whole texts.
constexpr std::string_view kStamp = "2026/05/01 09:30:00";

// Binary mode keeps the bytes as they are on disk. A file that can't be opened gives an empty
// string, not an error, because the iterators then start at the end.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What a handler saw, one line per call.
std::string ShowRequest(const vandra::HandlerData& data, const cli::Args& args) {
  // Parameter entries read place:name/type/flag/explode/separator. The flag is printed as stored,
  // so a parameter whose flag is empty shows two slashes in a row, and explode prints as 1 or 0.
  std::ostringstream out;
  out << data.method << ' ' << data.path << " args=" << args.size();
  auto params = [&](const char* where, const std::vector<vandra::ParamMeta>& list) {
    for (const auto& p : list) {
      out << ' ' << where << ':' << p.name << '/' << vandra::ParamTypeName(p.type) << '/' << p.flag << '/' << p.explode << '/' << p.separator;
    }
  };
  params("path", data.path_params);
  params("query", data.query_params);
  params("header", data.header_params);
  params("cookie", data.cookie_params);
  if (data.request_body_param) out << " body:" << data.request_body_param->name;
  if (data.paging) out << " paging:" << vandra::PagingParams(data.paging->style)[1] << '/' << data.paging->page_size;
  return out.str() + "\n";
}

// A command tree built either way, with handlers that note their calls.
class Tree {
 public:
  // The root has a persistent flag of each name in `globals`.
  explicit Tree(const std::vector<std::string>& globals = {}) : root_(std::make_unique<cli::Command>("tessaro")) {
    for (const std::string& name : globals) root_->PersistentFlags().String(name, '\0', "", "global");
  }

  // A handler for every operationId of `doc` (as the program binds them),
  // or only for those in `ids` when given.
  vandra::HandlerMap Handlers(const openapi::Document& doc, const std::vector<std::string>* ids = nullptr) {
    ++maps_made_;
    vandra::HandlerMap map;
    for (const auto& item : doc.paths) {
      for (const auto& op : item.operations) {
        const std::string id(op.operation_id);
        // Operations without an id are left out, since they have no key to be found by; they get a
        // handler through Options::unnamed where the test sets it.
        if (id.empty() || (ids != nullptr && std::find(ids->begin(), ids->end(), id) == ids->end())) continue;
        map[id] = Recorder();
      }
    }
    return map;
  }

  // The handlers hold `this` and append to calls_, so the Tree has to stay in place for as long as
  // its commands can run. Requests from different commands end up in one text, in the order they
  // ran.
  vandra::Handler Recorder() {
    return [this](cli::Command&, const cli::Args& args, vandra::HandlerData data) -> base::Status {
      calls_ += ShowRequest(data, args);
      return base::Ok();
    };
  }

  cli::Command& root() { return *root_; }
  base::StringWriter& warnings() { return warnings_; }
  int maps_made() const { return maps_made_; }

  // Every command depth first: its help, aliases, hidden mark, flags (the
  // hidden ones too, with their kinds, marks and completion values) and
  // manual text; then each runnable one run without arguments, and what
  // its handler saw or the error.
  std::string Show() {
    std::string out;
    std::vector<std::vector<std::string>> runnable;
    Show(*root_, {}, out, runnable);
    // Run once the tree is written down: running adds the help and
    // completion commands to it.
    for (const auto& args : runnable) {
      // Output and error text share a sink that is dropped; only the handlers' notes and the error
      // messages are compared.
      base::StringWriter sink;
      base::StringReader in("");
      base::IOStreams io{sink, sink, in};
      base::Status status = cli::Execute(*root_, args, io);
      // A command refused before its handler, say for a required flag not set, leaves its error in
      // calls_ at the place where its request would stand, so the order of outcomes is compared
      // too.
      if (!status) calls_ += status.error().message + "\n";
    }
    return out + calls_;
  }

 private:
  // `path` holds the names below the root, without the root's own name, which is the form
  // cli::Execute takes as arguments. The root's path is empty.
  void Show(const cli::Command& cmd, const std::vector<std::string>& path, std::string& out,
            std::vector<std::vector<std::string>>& runnable) {
    out += "== " + cmd.CommandPath() + (cmd.hidden() ? " (hidden)" : "") + "\n" + cli::HelpText(cmd);
    for (const auto& alias : cmd.aliases()) out += "alias " + alias + "\n";
    for (const auto& flag : cmd.Flags().flags()) {
      out += "flag " + flag->name() + " kind=" + std::to_string(static_cast<int>(flag->kind())) +
             " required=" + std::to_string(flag->required()) + " hidden=" + std::to_string(flag->hidden()) + " values=";
      for (const auto& value : flag->values()) out += value + ",";
      out += "\n";
    }
    if (cmd.manual()) {
      const cli::ManualText manual = cmd.manual()(cmd);
      out += "manual " + manual.description + "\n";
      for (const auto& section : manual.sections) {
        out += "section " + section.title + ": " + section.text + "\n";
        for (const auto& entry : section.entries) out += "  " + entry.name + ": " + entry.text + "\n";
      }
    }
    if (cmd.has_action() && !path.empty()) runnable.push_back(path);
    for (const auto& child : cmd.commands()) {
      std::vector<std::string> child_path = path;
      child_path.push_back(child->Name());
      Show(*child, child_path, out, runnable);
    }
  }

  std::unique_ptr<cli::Command> root_;
  base::StringWriter warnings_;
  std::string calls_;
  int maps_made_ = 0;
};

// One way to make commands: the options, the root's global flags, and the
// operations bound to handlers (all when null).
struct Way {
  const char* name;
  bool unnamed;
  std::vector<std::string> globals;
  const std::vector<std::string>* ids;
};

const std::vector<std::string> kSomeIds = {"customers_list", "listPets", "get_a", "a"};

const Way kWays[] = {
    {"plain", false, {}, nullptr},
    {"unnamed operations named", true, {}, nullptr},
    {"global flags of other names", false, {"output", "no-color"}, nullptr},
    {"some handlers missing", false, {}, &kSomeIds},
};

// Descriptions with what the walk deals in: groups by extension and by tag,
// ungrouped, hidden, ignored and aliased operations, names taken twice,
// operations without ids, parameters of every kind, bodies and paging.
std::vector<std::string> Descriptions() {
  const std::filesystem::path root = TESSARO_SOURCE_DIR;
  // The built-in description has to stay first: the test lets later texts fail to load but not the
  // one at index 0.
  std::vector<std::string> out = {ReadFile(root / "src/cmd/api.json")};
  for (const char* dir : {"tests/e2e/fixtures/openapi", "fuzz/seeds/openapi"}) {
    // The order of directory entries is unspecified, so nothing may depend on the index of these
    // texts. A missing directory throws and fails the test.
    for (const auto& entry : std::filesystem::directory_iterator(root / dir)) out.push_back(ReadFile(entry.path()));
  }
  // Two operations claim the name same, and under /b/id the post names itself get-b-id, the name
  // that the get beside it, which has no id, takes from its method and path when unnamed
  // operations are named. The group named hidden holds nothing but a hidden operation.
  out.push_back(R"({"openapi": "3.1.0", "paths": {
    "/a": {"get": {"operationId": "get_a", "summary": "A", "x-cli-name": "same"},
           "post": {"operationId": "post_a", "x-cli-name": "same", "requestBody": {"required": true}}},
    "/b/{id}": {"get": {"operationId": "b", "x-cli-group": "bees", "x-cli-hidden": true,
                        "parameters": [{"name": "id", "in": "path", "required": true, "schema": {"type": "string"}}]},
                "put": {"x-cli-group": "bees", "parameters": [{"name": "n", "in": "query"}]},
                "delete": {"x-cli-group": "hidden", "x-cli-hidden": true, "operationId": "del"},
                "patch": {"operationId": "gone", "x-cli-ignored": true}},
    "/b/id": {"get": {"x-cli-group": "bees"}, "post": {"operationId": "post_b", "x-cli-group": "bees",
                                                       "x-cli-name": "get-b-id"}},
    "/c": {"get": {"operationId": "c", "x-cli-group": "bees", "x-cli-aliases": ["see", "sea"],
                   "x-cli-paging": {"style": "offset", "page-size": 50},
                   "parameters": [{"name": "limit", "in": "query", "schema": {"type": "integer"}},
                                  {"name": "offset", "in": "query", "schema": {"type": "integer"}},
                                  {"name": "tags", "in": "query", "style": "pipeDelimited",
                                   "schema": {"type": "array"}},
                                  {"name": "at", "in": "header", "schema": {"type": "number"}},
                                  {"name": "crumb", "in": "cookie", "schema": {"type": "boolean"}}]}}}})");
  return out;
}

// Each description is turned into commands twice per Way: by the walk straight from the document,
// and by preparing an image and attaching it to another root. The walk's result is the reference,
// so its failures, renames and warnings decide what the prepared way must give.
TEST(PreparedCommandsTest, MakeWhatTheWalkMakes) {
  const std::vector<std::string> descriptions = Descriptions();
  for (std::size_t i = 0; i < descriptions.size(); ++i) {
    const std::string& text = descriptions[i];
    auto loaded = openapi::LoadV3(text, 0, vandra::kExtensionPrefix);
    if (!loaded) {
      ASSERT_NE(i, 0u) << "the built-in description";
      continue;  // a fuzz seed the reader refuses
    }
    auto doc = std::make_shared<const openapi::Document>(std::move(*loaded));
    SCOPED_TRACE(text.substr(0, 120));
    for (const Way& setup : kWays) {
      SCOPED_TRACE(setup.name);
      Tree walked(setup.globals);
      vandra::Options walk_options;
      if (setup.unnamed) walk_options.unnamed = walked.Recorder();
      base::Logger log(walked.warnings(), [] { return std::string(kStamp); });
      const base::Status status =
          vandra::BootstrapV3Commands(walked.root(), walked.Handlers(*doc, setup.ids), doc, log, walk_options);

      // Made without the globals of the Way: the image is planned with no knowledge of the root it
      // will be attached to, so a clash of names can come up only on attaching.
      Tree preparing;
      vandra::Options prepare_options;
      if (setup.unnamed) prepare_options.unnamed = preparing.Recorder();
      auto prepared = vandra::PrepareCommands(*doc, preparing.Handlers(*doc, setup.ids), prepare_options);
      ASSERT_EQ(prepared.has_value(), status.has_value());
      if (!prepared) {
        EXPECT_EQ(prepared.error().message, status.error().message);
        continue;
      }
      Tree attached(setup.globals);
      vandra::Options attach_options;
      if (setup.unnamed) attach_options.unnamed = attached.Recorder();
      // Called on demand, possibly after the attach call has returned, when a deferred group is
      // entered, so what it captures by reference must live as long as `attached` is used.
      auto handlers_for = [&attached, &setup](const openapi::Document& part) {
        return attached.Handlers(part, setup.ids);
      };
      auto status_attached = vandra::AttachPreparedCommands(attached.root(), *prepared, doc->source, handlers_for,
                                                            attached.warnings(), kStamp, attach_options);
      // They are refused exactly where the walk renamed a flag for one of
      // the root's global flags.
      const bool renamed = std::any_of(setup.globals.begin(), setup.globals.end(), [&](const std::string& name) {
        return walked.warnings().text().find("renamed name=" + name + " ") != std::string::npos;
      });
      ASSERT_EQ(status_attached.has_value(), !renamed) << (status_attached ? "" : status_attached.error().message);
      if (!status_attached) continue;
      // Compared before Show enters the groups, so warnings about grouped commands have to be
      // written on attaching, not when a group is built.
      EXPECT_EQ(attached.warnings().text(), walked.warnings().text());
      EXPECT_EQ(attached.Show(), walked.Show());
    }
  }
}

// maps_made stands for the work done: handlers are asked for when commands are built, so zero
// after attaching means that no group has been built yet.
TEST(PreparedCommandsTest, GroupsAreBuiltOnlyWhenEntered) {
  auto doc = openapi::LoadV3(ReadFile(std::filesystem::path(TESSARO_SOURCE_DIR) / "src/cmd/api.json"), 0,
                             vandra::kExtensionPrefix);
  ASSERT_TRUE(doc.has_value());
  Tree preparing;
  auto prepared = vandra::PrepareCommands(*doc, preparing.Handlers(*doc));
  ASSERT_TRUE(prepared.has_value()) << prepared.error().message;
  Tree tree({"output", "agent"});
  auto handlers_for = [&tree](const openapi::Document& part) { return tree.Handlers(part); };
  ASSERT_TRUE(vandra::AttachPreparedCommands(tree.root(), *prepared, doc->source, handlers_for, tree.warnings(), kStamp)
                  .has_value());
  EXPECT_EQ(tree.maps_made(), 0);
  for (const auto& group : tree.root().commands()) EXPECT_TRUE(group->has_deferred_commands()) << group->Name();
  cli::Command* customers = cli::FindChild(tree.root(), "customers");
  ASSERT_NE(customers, nullptr);
  // Looking for a child is what builds the group: handlers are asked for once, for customers, and
  // the groups beside it stay deferred.
  EXPECT_NE(cli::FindChild(*customers, "list"), nullptr);
  EXPECT_EQ(tree.maps_made(), 1);
  for (const auto& group : tree.root().commands()) {
    if (group.get() != customers) {
      EXPECT_TRUE(group->has_deferred_commands()) << group->Name();
    }
  }
}

TEST(PreparedCommandsTest, RefusedWhereTheyWouldDifferAndWhenDamaged) {
  // "output" is taken for free by the walk: a root with a global flag of
  // that name would have its commands planned otherwise.
  auto doc = openapi::LoadV3(R"({"openapi": "3.1.0", "paths": {"/a": {"get": {"operationId": "a",
      "parameters": [{"name": "output", "in": "query", "schema": {"type": "string"}}]}}}})");
  ASSERT_TRUE(doc.has_value());
  Tree preparing;
  auto prepared = vandra::PrepareCommands(*doc, preparing.Handlers(*doc));
  ASSERT_TRUE(prepared.has_value());
  // Tries an image on a fresh root. A refusal must be all or nothing, so the root is then checked
  // to have no commands and the log to have no text.
  auto try_attach = [&](std::string_view image, const std::vector<std::string>& globals, bool unnamed) {
    Tree tree(globals);
    vandra::Options options;
    if (unnamed) options.unnamed = tree.Recorder();
    auto status = vandra::AttachPreparedCommands(
        tree.root(), image, doc->source, [&tree](const openapi::Document& part) { return tree.Handlers(part); },
        tree.warnings(), kStamp, options);
    if (!status) {
      EXPECT_TRUE(tree.root().commands().empty());
      EXPECT_EQ(tree.warnings().text(), "");
    }
    return status;
  };
  // No parameter is called json, so a global flag of that name does not stand in the way; it is a
  // clash that is refused, not global flags as such.
  EXPECT_TRUE(try_attach(*prepared, {"json"}, false).has_value());
  struct Case {
    const char* name;
    std::vector<std::string> globals;
    bool unnamed;
    const char* error;
  };
  const Case refused[] = {
      {"a global flag the walk took the name of",
       {"json", "output"},
       false,
       "prepared commands took the name of the global flag --output"},
      {"other options", {}, true, "prepared commands were made with other options"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    auto status = try_attach(*prepared, c.globals, c.unnamed);
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error().message, c.error);
  }
  // Cuts the image at each length short of the whole, the empty one included; the whole image is
  // accepted above.
  for (std::size_t size = 0; size < prepared->size(); ++size) {
    SCOPED_TRACE(size);
    EXPECT_FALSE(try_attach(std::string_view(*prepared).substr(0, size), {}, false).has_value());
  }
  // A changed byte may go unnoticed, but nothing is read past the bytes.
  for (std::size_t at = 0; at < prepared->size(); ++at) {
    std::string damaged = *prepared;
    // The mask is not zero, so the byte surely changes: 0x61 becomes 0x20, for example.
    damaged[at] = static_cast<char>(damaged[at] ^ 0x41);
    Tree tree;
    // Refusal and success are both accepted here. When the damaged image is taken, Show walks and
    // runs whatever commands came of it, so use after attaching is exercised too; its text is not
    // compared. The image is declared before the Tree and so outlives it.
    if (vandra::AttachPreparedCommands(
            tree.root(), damaged, doc->source, [&tree](const openapi::Document& part) { return tree.Handlers(part); },
            tree.warnings(), kStamp)) {
      (void)tree.Show();
    }
  }
}

}  // namespace
