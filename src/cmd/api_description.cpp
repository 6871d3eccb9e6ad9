#include "cmd/api_description.hpp"

#include "cmd/embed.hpp"

#ifndef TESSARO_API_JSON_PATH
#error "TESSARO_API_JSON_PATH must name api.json (set by src/cmd/CMakeLists.txt)"
#endif

// Zero bytes follow the text (kEmbeddedPadding) so that a parser that reads
// ahead can work on it in place.
TESSARO_EMBED_FILE(tessaro_api_json, TESSARO_API_JSON_PATH, 64);
static_assert(cmd::kEmbeddedPadding == 64, "the padding assembled above");

namespace cmd {

std::string_view EmbeddedAPIDescription() { return EmbeddedBytes(tessaro_api_json_begin, tessaro_api_json_end); }

}  // namespace cmd
