// The environment variables the program reads, taken once when it starts,
// so that what reads them can be given other values in a test.
#pragma once

#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>

namespace base {

class Environment {
 public:
  Environment() = default;
  explicit Environment(std::map<std::string, std::string, std::less<>> vars) : vars_(std::move(vars)) {}

  // The variables named, as the process has them now (unset ones left out).
  static Environment Capture(std::initializer_list<std::string_view> names);

  // The value of `name`, or null when it is not set.
  const std::string* Find(std::string_view name) const {
    auto it = vars_.find(name);
    return it == vars_.end() ? nullptr : &it->second;
  }
  // The value of `name`; empty when it is not set.
  std::string Get(std::string_view name) const {
    const std::string* value = Find(name);
    return value == nullptr ? std::string() : *value;
  }
  // Whether `name` is set, not empty and not "0": a switch turned on.
  bool IsOn(std::string_view name) const {
    const std::string* value = Find(name);
    return value != nullptr && !value->empty() && *value != "0";
  }

 private:
  std::map<std::string, std::string, std::less<>> vars_;
};

}  // namespace base
