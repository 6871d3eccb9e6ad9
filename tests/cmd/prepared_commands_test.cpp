#include <gtest/gtest.h>

#include <memory>

#include "cmd/api_description.hpp"
#include "cmd/root.hpp"
#include "handlers/session.hpp"
#include "vandra/vandra.hpp"

namespace {

// The commands the build prepared from the built-in description fit the
// program's root: no global flag has a name the walk took for a flag of
// its own. Were one added, every start would quietly walk the whole
// description again.
TEST(PreparedCommands, FitTheProgramsRoot) {
  ASSERT_FALSE(cmd::PreparedCommands().empty());
  base::StringWriter out;
  base::StringReader in("");
  base::IOStreams io{out, out, in};
  handlers::Session session(
      io, base::Environment(), [] { return base::Result<std::unique_ptr<http::Transport>>(base::Fail("offline")); },
      base::SystemClock());
  std::unique_ptr<cli::Command> program = cmd::NewRootCmd(session);
  cli::Command root("tessaro");
  for (const auto& flag : program->PersistentFlags().flags()) {
    root.PersistentFlags().String(flag->name(), '\0', "", "");
  }
  base::StringWriter warnings;
  auto attached = vandra::AttachPreparedCommands(
      root, cmd::PreparedCommands(), cmd::EmbeddedAPIDescription(),
      [](const openapi::Document&) { return vandra::HandlerMap(); }, warnings, "");
  EXPECT_TRUE(attached.has_value()) << attached.error().message;
}

}  // namespace
