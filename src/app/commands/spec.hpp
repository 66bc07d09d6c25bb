#pragma once

// `tolvar spec [--clauses]`: prints the embedded host document, or only
// its clause table followed by the phase chain, in the interface language.

#include <iosfwd>
#include <string>
#include <string_view>

#include "governance/clauses.hpp"
#include "i18n/lang.hpp"

namespace tolvar::app::commands {

// The host document as compiled into the program, byte for
// byte (lines ended by CR LF). This English text is the normative one.
std::string_view host_spec_text();

// The document in `lang`: its translation for Chinese, the English text
// otherwise. Clause ids, section numbers and the version tag are the same
// in every language.
std::string_view host_spec_text(i18n::Lang lang);

// The clause's title in `lang` (its own English title in English).
std::string clause_title(const governance::Clause& clause, i18n::Lang lang);

// Writes the document in `lang` (and one line feed), or with `clauses_only`
// the clause table and the phase chain, to `out`. Throws tolvar::Error when
// the write fails.
void run_spec(bool clauses_only, i18n::Lang lang, std::ostream& out);

}  // namespace tolvar::app::commands
