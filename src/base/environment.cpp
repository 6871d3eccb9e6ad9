/*
 * Copies the named variables into an owned map, so later changes to the process environment do not
 * reach the result.
 */
#include "base/environment.hpp"

#include <cstdlib>

namespace base {

Environment Environment::Capture(std::initializer_list<std::string_view> names) {
  std::map<std::string, std::string, std::less<>> vars;
  for (std::string_view name : names) {
    // getenv needs a terminated string, which a string_view does not promise.
    const std::string key(name);
    if (const char* value = std::getenv(key.c_str()); value != nullptr) vars.emplace(key, value);
  }
  return Environment(std::move(vars));
}

}  // namespace base
