#include "cmd/api_description.hpp"

#ifndef TESSARO_PREPARED_COMMANDS_PATH
#error "TESSARO_PREPARED_COMMANDS_PATH must name the prepared commands (set by src/cmd/CMakeLists.txt)"
#endif

// The commands the build prepared from api.json (tessaro_prepare_commands
// writes them), copied into a read-only section as api.json is: the
// program reads the records it needs in place, and the rest of the bytes
// are never loaded from the file.
asm(".pushsection .rodata.tessaro_prepared_commands, \"a\", @progbits\n"
    ".balign 16\n"
    ".globl tessaro_prepared_commands_begin\n"
    ".hidden tessaro_prepared_commands_begin\n"
    "tessaro_prepared_commands_begin:\n"
    ".incbin \"" TESSARO_PREPARED_COMMANDS_PATH
    "\"\n"
    ".globl tessaro_prepared_commands_end\n"
    ".hidden tessaro_prepared_commands_end\n"
    "tessaro_prepared_commands_end:\n"
    ".popsection\n");

// Named by the assembler block above, hence not in the usual style.
extern "C" const char tessaro_prepared_commands_begin[];  // NOLINT(readability-identifier-naming)
extern "C" const char tessaro_prepared_commands_end[];    // NOLINT(readability-identifier-naming)

namespace cmd {

std::string_view PreparedCommands() {
  return std::string_view(tessaro_prepared_commands_begin,
                          static_cast<std::size_t>(tessaro_prepared_commands_end - tessaro_prepared_commands_begin));
}

}  // namespace cmd
