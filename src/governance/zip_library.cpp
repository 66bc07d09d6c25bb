/*
 * Opens libzip at run time and fills a table of function pointers that callers use in place of
 * direct calls. The accessor hands out one table for the whole process, held in a static together
 * with the library handle it came from.
 */
#include "governance/zip_library.hpp"

#include <type_traits>
#include <utility>

#include "platform/shared_library.hpp"

namespace tolvar::governance {
namespace {

struct Loaded {
  // Kept beside the pointers because they can be called only while the shared object stays loaded.
  platform::SharedLibrary library;
  ZipLibrary api;
};

Loaded load() {
  platform::SharedLibrary library = platform::SharedLibrary::open({"libzip.so.4", "libzip.so.5", "libzip.so"});
  ZipLibrary api{};
  // The type comes from the declaration in zip.h through the member, but the compiler cannot check
  // the quoted name against it, so the two must be changed together.
  api.open = library.function<std::remove_pointer_t<decltype(api.open)>>("zip_open");
  api.error_init_with_code =
      library.function<std::remove_pointer_t<decltype(api.error_init_with_code)>>("zip_error_init_with_code");
  api.error_strerror = library.function<std::remove_pointer_t<decltype(api.error_strerror)>>("zip_error_strerror");
  api.error_fini = library.function<std::remove_pointer_t<decltype(api.error_fini)>>("zip_error_fini");
  api.discard = library.function<std::remove_pointer_t<decltype(api.discard)>>("zip_discard");
  api.source_buffer = library.function<std::remove_pointer_t<decltype(api.source_buffer)>>("zip_source_buffer");
  api.file_add = library.function<std::remove_pointer_t<decltype(api.file_add)>>("zip_file_add");
  api.source_free = library.function<std::remove_pointer_t<decltype(api.source_free)>>("zip_source_free");
  api.set_file_compression =
      library.function<std::remove_pointer_t<decltype(api.set_file_compression)>>("zip_set_file_compression");
  api.close = library.function<std::remove_pointer_t<decltype(api.close)>>("zip_close");
  api.strerror = library.function<std::remove_pointer_t<decltype(api.strerror)>>("zip_strerror");
  return Loaded{std::move(library), api};
}

}  // namespace

const ZipLibrary& zip_library() {
  // A failed load throws out of the initialiser and is tried again next time.
  static const Loaded loaded = load();
  return loaded.api;
}

}  // namespace tolvar::governance
