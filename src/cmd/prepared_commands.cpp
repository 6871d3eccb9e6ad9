#include "cmd/api_description.hpp"
#include "cmd/embed.hpp"

#ifndef TESSARO_PREPARED_COMMANDS_PATH
#error "TESSARO_PREPARED_COMMANDS_PATH must name the prepared commands (set by src/cmd/CMakeLists.txt)"
#endif

// What tessaro_prepare_commands wrote from api.json. The program reads the
// records it needs in place; the rest of the bytes are never loaded from
// the file.
TESSARO_EMBED_FILE(tessaro_prepared_commands, TESSARO_PREPARED_COMMANDS_PATH, 0);

namespace cmd {

std::string_view PreparedCommands() {
  return EmbeddedBytes(tessaro_prepared_commands_begin, tessaro_prepared_commands_end);
}

}  // namespace cmd
