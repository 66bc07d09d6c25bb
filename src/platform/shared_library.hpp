#pragma once

// A shared library opened at run time. The program links only the C library
// dynamically (its start must stay as cheap as a bare process start); a
// library Debian ships only as a shared object is opened here on first use.

#include <initializer_list>
#include <string>

namespace tolvar::platform {

class SharedLibrary {
 public:
  // Opens the first of `names` that loads (sonames such as "libzip.so.4");
  // throws tolvar::Error naming them all, with the loader's reason, when none does.
  static SharedLibrary open(std::initializer_list<const char*> names);

  SharedLibrary(SharedLibrary&& other) noexcept : handle_(other.handle_), name_(std::move(other.name_)) {
    other.handle_ = nullptr;
  }
  SharedLibrary& operator=(SharedLibrary&&) = delete;
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;
  ~SharedLibrary();

  // The function `name` as a pointer of type `Fn*`; throws tolvar::Error when
  // the library lacks it. `Fn` must be the function's real type (take it
  // from the library's header with decltype).
  template <class Fn>
  Fn* function(const char* name) const {
    return reinterpret_cast<Fn*>(address(name));
  }

  const std::string& name() const { return name_; }

 private:
  SharedLibrary(void* handle, std::string name) : handle_(handle), name_(std::move(name)) {}
  void* address(const char* name) const;

  void* handle_ = nullptr;
  std::string name_;
};

}  // namespace tolvar::platform
