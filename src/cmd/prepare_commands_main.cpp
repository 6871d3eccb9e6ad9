// tessaro_prepare_commands FILE: writes to FILE the commands the generator
// makes of the built-in description (cmd::PrepareBuiltInCommands), which
// the build then copies into the program. Run by the build only.
#include <cstdio>
#include <string>
#include <string_view>

#include "cmd/api_description.hpp"
#include "cmd/operations.hpp"

namespace cmd {

// This program is the one without prepared commands: it makes them.
std::string_view PreparedCommands() { return {}; }

}  // namespace cmd

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: tessaro_prepare_commands FILE\n", stderr);
    return 2;
  }
  auto prepared = cmd::PrepareBuiltInCommands();
  if (!prepared) {
    std::fprintf(stderr, "tessaro_prepare_commands: %s\n", prepared.error().message.c_str());
    return 1;
  }
  std::FILE* file = std::fopen(argv[1], "wb");
  if (file == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  const bool written = std::fwrite(prepared->data(), 1, prepared->size(), file) == prepared->size();
  if (std::fclose(file) != 0 || !written) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
