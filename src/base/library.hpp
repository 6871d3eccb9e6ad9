// Shared libraries opened at run time. Libraries that only some commands
// need are opened on first use instead of being linked, so that starting
// the program does not pay for loading them.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

#include "base/result.hpp"

namespace base {

// An opened shared library. It stays loaded for the rest of the process:
// libraries such as OpenSSL register exit handlers that must still find
// their code, and a second open of a loaded library only counts a reference.
class Library {
 public:
  // Opens the first of `sonames` that loads (functions are bound on first
  // call). Fails with "cannot load <first name>: <the loader's reason>".
  static Result<Library> Open(std::initializer_list<const char*> sonames);

  // Looks up the function `name` into `slot`. Fails with the loader's
  // reason (which names the library and the function).
  template <typename F>
  Status Bind(const char* name, F& slot) const {
    auto address = Symbol(name);
    if (!address) return Fail(address.error());
    slot = reinterpret_cast<F>(*address);  // NOLINT: the loader's address of a function
    return Ok();
  }

  // The name the library was opened by.
  const std::string& name() const { return name_; }

 private:
  Library(void* handle, std::string name) : handle_(handle), name_(std::move(name)) {}
  Result<void*> Symbol(const char* name) const;

  void* handle_;
  std::string name_;
};

}  // namespace base
