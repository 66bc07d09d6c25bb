#pragma once

// `tolvar usage`: the token usage recorded on this machine, one block per
// run with its phases, a grand total and a rough cost estimate (reference
// only: the user's own base subscription pays). Reads the usage log only.

#include <iosfwd>

#include "agent/phases/usage_report.hpp"
#include "i18n/lang.hpp"

namespace tolvar::app::commands {

// The report of `summary` in `lang`, each item ending in a line feed.
void print_usage_report(std::ostream& out, i18n::Lang lang, const agent::phases::UsageSummary& summary);

// The report of the user's usage log in the user's language.
void run_usage(std::ostream& out);

}  // namespace tolvar::app::commands
