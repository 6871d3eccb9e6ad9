// libFuzzer target: the command-line parser. The input is an argument
// vector (arguments separated by NUL bytes) run against a small command
// tree with flags of every kind, persistent and local, required, shadowed
// and mutually exclusive; every outcome must be a result or an error with
// a message, never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/streams.hpp"
#include "cli/command.hpp"
#include "cli/execute.hpp"

namespace {

std::unique_ptr<cli::Command> NewTree() {
  auto ok = [](cli::Command&, const cli::Args&) -> base::Status { return base::Ok(); };
  auto root = std::make_unique<cli::Command>("app");
  root->SetShort("A fuzzed app").SetVersion("1.0.0");
  root->PersistentFlags().String("output", 'o', "table", "Output format");
  root->PersistentFlags().Bool("json", '\0', false, "JSON output");
  root->PersistentFlags().Bool("table", '\0', false, "Table output");
  root->MarkFlagsMutuallyExclusive({"json", "table"});

  auto run = std::make_unique<cli::Command>("run [target]");
  run->SetShort("Run something").SetAction(ok);
  run->Flags().Int("count", 'c', 0, "How many");
  run->Flags().Float("ratio", 'r', 0.5, "A ratio");
  run->Flags().StringList("tags", 't', {"a"}, "Tags");
  run->Flags().String("name", 'n', "", "A name");
  run->Flags().Bool("force", 'f', false, "Force it");
  run->Flags().Bool("hidden", '\0', false, "Hidden")->SetHidden(true);
  root->AddCommand(std::move(run));

  auto group = std::make_unique<cli::Command>("group");
  group->SetShort("A group").SetAliases({"g"});
  auto leaf = std::make_unique<cli::Command>("leaf");
  leaf->SetShort("A leaf").SetAliases({"lf"}).SetAction(ok).SetArgCheck(cli::ExactArgs(1));
  leaf->Flags().String("id", '\0', "", "Id")->SetRequired(true);
  leaf->Flags().String("output", '\0', "plain", "Shadowing output");
  group->AddCommand(std::move(leaf));
  root->AddCommand(std::move(group));
  return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start <= input.size() && args.size() < 64) {
    std::size_t end = input.find('\0', start);
    if (end == std::string_view::npos) end = input.size();
    args.emplace_back(input.substr(start, end - start));
    start = end + 1;
  }
  if (size == 0) args.clear();
  base::StringWriter out, err;
  base::StringReader in("");
  base::IOStreams io{out, err, in};
  auto root = NewTree();
  const base::Status status = cli::Execute(*root, args, io);
  if (!status && !status.error().silent && status.error().message.empty()) std::abort();
  return 0;
}
