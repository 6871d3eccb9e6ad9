// Whether a document is one this reader reads: OpenAPI 3.x, not Swagger 2.0
// and not some other JSON.
#include "openapi/internal.hpp"

namespace openapi::internal {

base::Result<bool> VersionMembers::Take(std::string_view key, od::value value) {
  if (key != "openapi" && key != "swagger") return false;
  std::string_view text;
  auto code = value.get_string().get(text);
  if (code == simdjson::INCORRECT_TYPE) {
    if (key == "openapi") version_not_text = true;
    if (key == "swagger") swagger = "";
    return true;
  }
  if (code) return base::Fail(std::string(kSyntaxPrefix) + simdjson::error_message(code));
  (key == "openapi" ? version : swagger) = std::string(text);
  return true;
}

void VersionMembers::LookUp(od::parser& parser, std::string_view text, std::size_t capacity) {
  if (version || swagger || version_not_text) return;
  // A fresh pass over the top-level members in order; one that fails to
  // read ends the search.
  od::document json;
  if (parser.iterate(text.data(), text.size(), capacity).get(json) != simdjson::SUCCESS) return;
  od::object root;
  if (json.get_object().get(root) != simdjson::SUCCESS) return;
  for (auto field_result : root) {
    od::field field;
    std::string_view key;
    if (std::move(field_result).get(field) != simdjson::SUCCESS) return;
    if (field.unescaped_key().get(key) != simdjson::SUCCESS) return;
    if (!Take(key, field.value())) return;
  }
}

base::Status VersionMembers::Check() const {
  if (version_not_text) return base::Fail("not an OpenAPI document: \"openapi\" is not a string");
  if (!version) {
    if (swagger) return base::Fail("unsupported document: Swagger " + Quoted(*swagger) + " is not OpenAPI 3");
    return base::Fail("not an OpenAPI document: no \"openapi\" member");
  }
  if (version->size() < 2 || version->compare(0, 2, "3.") != 0) {
    return base::Fail("unsupported OpenAPI version " + Quoted(*version) + ": only 3.x documents are read");
  }
  return base::Ok();
}

}  // namespace openapi::internal
