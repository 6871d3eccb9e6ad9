#include "cmd/api_description.hpp"

#ifndef TESSARO_API_JSON_PATH
#error "TESSARO_API_JSON_PATH must name api.json (set by src/cmd/CMakeLists.txt)"
#endif

// The assembler copies api.json into a read-only section at build time, so
// the program needs no file at run time and pays nothing to load it. The
// symbols are hidden: they are reached only through EmbeddedAPIDescription.
// Zero bytes follow the text (kEmbeddedPadding) so that a parser that reads
// ahead can work on it in place.
asm(".pushsection .rodata.tessaro_api_json, \"a\", @progbits\n"
    ".balign 16\n"
    ".globl tessaro_api_json_begin\n"
    ".hidden tessaro_api_json_begin\n"
    "tessaro_api_json_begin:\n"
    ".incbin \"" TESSARO_API_JSON_PATH
    "\"\n"
    ".globl tessaro_api_json_end\n"
    ".hidden tessaro_api_json_end\n"
    "tessaro_api_json_end:\n"
    ".zero 64\n"
    ".popsection\n");

// Named by the assembler block above, hence not in the usual style.
extern "C" const char tessaro_api_json_begin[];  // NOLINT(readability-identifier-naming)
extern "C" const char tessaro_api_json_end[];    // NOLINT(readability-identifier-naming)

namespace cmd {

std::string_view EmbeddedAPIDescription() {
  return std::string_view(tessaro_api_json_begin,
                          static_cast<std::size_t>(tessaro_api_json_end - tessaro_api_json_begin));
}

}  // namespace cmd
