#include "core/console.hpp"

#include <ext/stdio_sync_filebuf.h>

#include <cstdio>
#include <istream>
#include <ostream>

namespace tolvar {

// <iostream> is left out on purpose: it makes every start build the standard
// streams. These buffers write through `stdout`/`stderr` unbuffered on our
// side, as `std::cout` does when synchronised with stdio.
std::ostream& console_out() {
  static __gnu_cxx::stdio_sync_filebuf<char> buffer(stdout);
  static std::ostream stream(&buffer);
  return stream;
}

std::ostream& console_err() {
  static __gnu_cxx::stdio_sync_filebuf<char> buffer(stderr);
  static std::ostream stream(&buffer);
  return stream;
}

std::istream& console_in() {
  static __gnu_cxx::stdio_sync_filebuf<char> buffer(stdin);
  static std::istream stream(&buffer);
  return stream;
}

}  // namespace tolvar
