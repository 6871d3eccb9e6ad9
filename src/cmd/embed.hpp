// Files assembled into the program at build time (api.json, the commands
// prepared from it): the program needs no file at run time and reads the
// bytes in place, from a read-only section the loader maps as it is.
#pragma once

#include <cstddef>
#include <string_view>

// Assembles the file at `path` (a string literal) into the read-only
// section .rodata.NAME, 16-byte aligned, between the hidden symbols
// NAME_begin and NAME_end, with `padding` zero bytes after it, and declares
// the two symbols. The symbols are reached only through the function that
// hands out the bytes.
// clang-format off
#define TESSARO_EMBED_FILE(name, path, padding)                \
  asm(".pushsection .rodata." #name ", \"a\", @progbits\n"     \
      ".balign 16\n"                                           \
      ".globl " #name "_begin\n"                               \
      ".hidden " #name "_begin\n"                              \
      #name "_begin:\n"                                        \
      ".incbin \"" path "\"\n"                                 \
      ".globl " #name "_end\n"                                 \
      ".hidden " #name "_end\n"                                \
      #name "_end:\n"                                          \
      ".zero " #padding "\n"                                   \
      ".popsection\n");                                        \
  extern "C" const char name##_begin[]; /* NOLINT */           \
  extern "C" const char name##_end[]    /* NOLINT */
// clang-format on

namespace cmd {

// The bytes between two symbols of TESSARO_EMBED_FILE.
inline std::string_view EmbeddedBytes(const char* begin, const char* end) {
  return std::string_view(begin, static_cast<std::size_t>(end - begin));
}

}  // namespace cmd
