#pragma once

// `tolvar spec [--clauses]`: prints the embedded host document, or only
// its clause table followed by the phase chain.

#include <iosfwd>
#include <string_view>

namespace tolvar::app::commands {

// The host document as compiled into the program, byte for
// byte (lines ended by CR LF).
std::string_view host_spec_text();

// Writes the document (and one line feed), or with `clauses_only` the clause
// table and the phase chain, to `out`. Throws tolvar::Error when the write fails.
void run_spec(bool clauses_only, std::ostream& out);

}  // namespace tolvar::app::commands
