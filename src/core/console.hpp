#pragma once

// Standard input, output and error as C++ streams, made on first use. Making any
// stream sets up the library's locale machinery, which a start that prints
// nothing (a clean hook call around a tool call of the base) should not pay
// for; so no stream is made before something is written.

#include <functional>
#include <iosfwd>

namespace tolvar {

// Streams over the C library's `stdout` and `stderr`, so their text and that
// of `std::fwrite` keep their order.
std::ostream& console_out();
std::ostream& console_err();
// Standard input the same way, over the C library's `stdin`.
std::istream& console_in();

// A stream obtained only when something is to be written to it.
using StreamSource = std::function<std::ostream&()>;

}  // namespace tolvar
