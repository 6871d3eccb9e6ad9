/*
 * Checks that MaySendRequest judges from the argument words alone whether a command line may send
 * a request.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd/run.hpp"

namespace {

// A global flag's separate value must not be taken for the command: in "-o csv config list" the
// command is "config", which sends nothing. "--output=json" carries its value, so the next word is
// the command. A help flag after a command turns the answer to false.
TEST(MaySendRequestTest, GuessesFromTheWordsAlone) {
  struct Case {
    std::vector<std::string> args;
    bool sends;
  };
  const Case cases[] = {
      {{"customers", "list", "--json"}, true},
      {{"api", "GET", "/x", "--agent"}, true},
      {{"--output", "json", "invoices", "get", "--id", "in_1"}, true},
      {{"-o", "csv", "config", "list"}, false},
      {{"--api-key", "tsr_x", "auth", "status"}, false},
      {{"--output=json", "customers", "list"}, true},
      {{"customers", "list", "--help"}, false},
      {{"api", "-h"}, false},
      {{"--version"}, false},
      {{}, false},
      {{"--json"}, false},
      {{"help", "customers"}, false},
      {{"completion", "bash"}, false},
      {{"__complete", "customers", ""}, false},
      {{"config", "set", "output", "json"}, false},
      {{"auth", "login"}, false},
      {{"terminal", "list"}, false},
      {{"webhooks", "listen"}, false},
      {{"--", "customers"}, false},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& arg : c.args) line += arg + " ";
    SCOPED_TRACE(line);
    EXPECT_EQ(cmd::MaySendRequest(c.args), c.sends);
  }
}

}  // namespace
