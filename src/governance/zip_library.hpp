#pragma once

// The few libzip functions the proof pack uses, resolved from libzip's shared
// object on first use (Debian ships libzip only as a shared library, and the
// program links nothing but the C library dynamically).

#include <zip.h>

namespace tolvar::governance {

struct ZipLibrary {
  decltype(&::zip_open) open;
  decltype(&::zip_error_init_with_code) error_init_with_code;
  decltype(&::zip_error_strerror) error_strerror;
  decltype(&::zip_error_fini) error_fini;
  decltype(&::zip_discard) discard;
  decltype(&::zip_source_buffer) source_buffer;
  decltype(&::zip_file_add) file_add;
  decltype(&::zip_source_free) source_free;
  decltype(&::zip_set_file_compression) set_file_compression;
  decltype(&::zip_close) close;
  decltype(&::zip_strerror) strerror;
};

// Loads libzip once per process; throws tolvar::Error when it cannot be loaded.
const ZipLibrary& zip_library();

}  // namespace tolvar::governance
