/*
 * Fills a table of libcurl function pointers at run time and hands callers a reference to the one
 * shared copy. The first call to `curl_library` opens the shared object, looks the functions up by
 * name and runs the global initialisation. The table is kept only when all of that succeeds; later
 * calls just return it.
 */
#include "platform/curl_library.hpp"

#include <type_traits>
#include <utility>

#include "core/error.hpp"
#include "platform/shared_library.hpp"

namespace tolvar::platform {
namespace {

// The pointers in `api` are addresses inside the loaded object, so the library is kept beside them
// for as long as they are used.
struct Loaded {
  SharedLibrary library;
  CurlLibrary api;
};

// `Fn` is deduced from the table field, so the symbol takes that field's signature; the compiler
// cannot notice a name paired with the wrong field.
template <class Fn>
void resolve(const SharedLibrary& library, Fn*& slot, const char* name) {
  slot = library.function<Fn>(name);
}

Loaded load() {
  SharedLibrary library = SharedLibrary::open({"libcurl.so.4", "libcurl-gnutls.so.4", "libcurl.so"});
  CurlLibrary api{};
  resolve(library, api.easy_init, "curl_easy_init");
  resolve(library, api.easy_cleanup, "curl_easy_cleanup");
  resolve(library, api.easy_setopt, "curl_easy_setopt");
  resolve(library, api.easy_perform, "curl_easy_perform");
  resolve(library, api.easy_getinfo, "curl_easy_getinfo");
  resolve(library, api.easy_strerror, "curl_easy_strerror");
  resolve(library, api.slist_append, "curl_slist_append");
  resolve(library, api.slist_free_all, "curl_slist_free_all");
  resolve(library, api.multi_init, "curl_multi_init");
  resolve(library, api.multi_add_handle, "curl_multi_add_handle");
  resolve(library, api.multi_remove_handle, "curl_multi_remove_handle");
  resolve(library, api.multi_cleanup, "curl_multi_cleanup");
  resolve(library, api.multi_perform, "curl_multi_perform");
  resolve(library, api.multi_poll, "curl_multi_poll");
  resolve(library, api.multi_wakeup, "curl_multi_wakeup");
  resolve(library, api.multi_info_read, "curl_multi_info_read");
  resolve(library, api.share_init, "curl_share_init");
  resolve(library, api.share_setopt, "curl_share_setopt");
  resolve(library, api.share_cleanup, "curl_share_cleanup");
  resolve(library, api.share_strerror, "curl_share_strerror");

  // Global initialisation is not thread-safe in every libcurl build; running
  // it inside the once-only load keeps it to one call before any other use.
  using GlobalInit = std::remove_pointer_t<decltype(&::curl_global_init)>;
  const CURLcode init = library.function<GlobalInit>("curl_global_init")(CURL_GLOBAL_DEFAULT);
  // The message goes through `easy_strerror`, so that pointer must be resolved before this check.
  if (init != CURLE_OK)
    throw Error("could not initialise " + library.name() + ": " + api.easy_strerror(init));
  return Loaded{std::move(library), api};
}

}  // namespace

const CurlLibrary& curl_library() {
  // A failed load throws out of the initialiser and is tried again next time.
  static const Loaded loaded = load();
  // Threads that arrive during the first load wait at the static above until it ends.
  return loaded.api;
}

}  // namespace tolvar::platform
