// libFuzzer target: the command-line parser. The input is an argument
// vector (arguments separated by NUL bytes) run against a small command
// tree with flags of every kind, persistent and local, required, shadowed
// and mutually exclusive; every outcome must be a result or an error with
// a message, never a crash. The `pages` command reads its paging flags as
// --paginate does and works out the first pages' requests and the pages
// worth fetching ahead, so that large numbers reach the page arithmetic.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/streams.hpp"
#include "cli/command.hpp"
#include "cli/execute.hpp"
#include "handlers/paginate.hpp"

namespace {

// The paging flags as a paged operation reads them, then the first pages,
// pages far ahead and the last index there is, against --total as the
// server's X-Total-Count (none when negative).
base::Status Pages(cli::Command& cmd, const cli::Args& /*args*/) {
  handlers::PagedRequest request;
  request.path = "/items";
  const std::optional<vandra::PagingStyle> style =
      vandra::ParsePagingStyle(cmd.Flags().Lookup("style")->string_value());
  request.paging.page_size = cmd.Flags().Lookup("largest")->int_value();
  if (!style || request.paging.page_size < 1) return base::Fail("no such paging");
  request.paging.style = *style;
  const std::vector<std::string_view> params = vandra::PagingParams(request.paging.style);
  for (std::string_view name : params) {
    if (name == "starting_after") {
      request.start_after = cmd.Flags().Lookup("starting-after")->string_value();
      continue;
    }
    const cli::Flag* flag = cmd.Flags().Lookup(name);
    handlers::FlagNumber given;
    if (flag != nullptr && flag->kind() == cli::FlagKind::kInt) {
      given.kind = handlers::FlagNumber::Kind::kInt;
      given.whole = flag->int_value();
    } else if (flag != nullptr && flag->kind() == cli::FlagKind::kFloat) {
      given.kind = handlers::FlagNumber::Kind::kFloat;
      given.real = flag->float_value();
    }
    auto number = handlers::PagingFlagNumber(given, name);
    if (!number) return base::Fail(number.error());
    (name == "limit" ? request.page_size : request.start_number) = *number;
    request.query.push_back(handlers::QueryPart{std::string(name), ""});
  }
  if (request.page_size == 0) request.page_size = request.paging.page_size;
  request.max_items = cmd.Flags().Lookup("max-items")->int_value();
  const std::int64_t total = cmd.Flags().Lookup("total")->int_value();
  const std::optional<std::int64_t> known = total >= 0 ? std::optional(total) : std::nullopt;
  constexpr std::size_t kLast = std::numeric_limits<std::size_t>::max();
  for (std::size_t index : {std::size_t{0}, std::size_t{1}, std::size_t{6}, std::size_t{1} << 40, kLast / 2, kLast}) {
    (void)handlers::PageWanted(request, index, known);
    auto target = handlers::PageTarget(request, index, request.start_after);
    if (!target && target.error().message.empty()) std::abort();
  }
  return base::Ok();
}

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

  auto pages = std::make_unique<cli::Command>("pages");
  pages->SetShort("Page arithmetic").SetAction(Pages);
  pages->Flags().String("style", '\0', "offset", "Paging style");
  pages->Flags().Int("largest", '\0', 100, "The operation's largest page");
  pages->Flags().Int("limit", '\0', 0, "Page size");
  pages->Flags().Int("offset", '\0', 0, "First offset");
  pages->Flags().Float("page", '\0', 0, "First page");
  pages->Flags().String("starting-after", '\0', "", "Cursor");
  pages->Flags().Int("max-items", '\0', 0, "Most records");
  pages->Flags().Int("total", '\0', -1, "X-Total-Count");
  root->AddCommand(std::move(pages));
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
