#pragma once
// Looking up a shared library's functions once it is loaded on demand.
#include <dlfcn.h>

#include <string>

namespace mireldan {

// Fills `call` with `library`'s function `name`; false, with the reason, when it has none.
template <typename F>
bool FindCall(void* library, const char* library_name, const char* name, F& call, std::string& reason) {
  void* address = dlsym(library, name);
  if (!address) reason = std::string(library_name) + " has no " + name;
  call = reinterpret_cast<F>(address);
  return address != nullptr;
}

}  // namespace mireldan
