/*
 * Opens libraries through the dynamic loader and looks up their symbols, turning the loader's
 * error text into failed Results.
 */
#include "base/library.hpp"

#include <dlfcn.h>

namespace base {

namespace {

std::string LoaderReason() {
  const char* why = ::dlerror();
  return why != nullptr ? why : "unknown error";
}

}  // namespace

Result<Library> Library::Open(std::initializer_list<const char*> sonames) {
  std::string first_reason;
  for (const char* soname : sonames) {
    if (void* handle = ::dlopen(soname, RTLD_LAZY | RTLD_LOCAL)) return Library(handle, soname);
    // Read right after the failure, since a later dlopen can replace the loader's text; the first
    // reason is kept to match the first name in the message.
    if (first_reason.empty()) first_reason = LoaderReason();
  }
  const char* first = sonames.size() > 0 ? *sonames.begin() : "";
  return Fail(std::string("cannot load ") + first + ": " + first_reason);
}

Result<void*> Library::Symbol(const char* name) const {
  ::dlerror();  // clears an earlier failure
  void* address = ::dlsym(handle_, name);
  if (address == nullptr) return Fail(LoaderReason());
  return address;
}

}  // namespace base
