// HTTP header names and values as the request routine handles them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace http {

// One header line: the name as written on the wire, and its value.
struct Header {
  std::string name;
  std::string value;
};

// Headers in the order they were first set, one value per name. Names are
// compared without regard to letter case and stored in canonical form.
class Headers {
 public:
  // Sets `name` to `value`, replacing an earlier value of the same name in
  // place (the line keeps its position, the name takes the new spelling).
  void Set(std::string_view name, std::string value);
  // Removes the header of that name, if any.
  void Del(std::string_view name);
  // The value of the header of that name, or nullptr.
  const std::string* Get(std::string_view name) const;
  const std::vector<Header>& entries() const { return entries_; }

 private:
  std::vector<Header> entries_;
};

// True for a non-empty RFC 9110 token (method names, header names).
bool IsToken(std::string_view text);

// True when a header value can go on the wire as it is: no control
// characters other than horizontal tab.
bool IsValidHeaderValue(std::string_view text);

// The canonical form of a header name: the first letter and every letter
// after a hyphen in upper case, all other letters in lower case
// ("x-api-key" -> "X-Api-Key"). A name that is not a token is returned
// unchanged.
std::string CanonicalHeaderKey(std::string_view name);

// True when two header names are the same ignoring ASCII letter case.
bool EqualFold(std::string_view a, std::string_view b);

}  // namespace http
