/*
 * Opens the first library name the dynamic loader accepts and looks up functions in it, turning a
 * failure of either into an Error; the object owns the handle and closes it when destroyed.
 */
#include "platform/shared_library.hpp"

#include <dlfcn.h>

#include <vector>

#include "core/error.hpp"

namespace tolvar::platform {

SharedLibrary SharedLibrary::open(std::initializer_list<const char*> names) {
  std::vector<std::string> reasons;
  std::string tried;
  for (const char* name : names) {
    if (void* handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL)) return SharedLibrary(handle, name);
    // Fetched at once, since the next dlopen may replace the message.
    const char* why = ::dlerror();
    reasons.emplace_back(why != nullptr ? why : name);
    if (!tried.empty()) tried += ", ";
    tried += name;
  }
  throw Error("could not load the shared library " + tried, std::move(reasons));
}

SharedLibrary::~SharedLibrary() {
  // A moved-from object holds null and closes nothing.
  if (handle_ != nullptr) ::dlclose(handle_);
}

void* SharedLibrary::address(const char* name) const {
  ::dlerror();
  void* address = ::dlsym(handle_, name);
  if (address == nullptr) throw Error("the shared library " + name_ + " has no function " + name);
  return address;
}

}  // namespace tolvar::platform
