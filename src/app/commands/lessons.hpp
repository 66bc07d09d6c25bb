#pragma once

// `tolvar lessons`: what the project's learning store holds, in the user's
// language: how the recorded pitfalls are doing, the worst ones with their
// fixes and stacks, the failed fixes steered away from, and the validated
// success patterns. Reads the store only.

#include <filesystem>
#include <iosfwd>

#include "agent/learning/pitfalls.hpp"
#include "i18n/lang.hpp"

namespace tolvar::app::commands {

void print_lessons_report(std::ostream& out, i18n::Lang lang, const agent::learning::LessonsOverview& overview);

// The report of the store under `root` in the user's language.
void run_lessons(const std::filesystem::path& root, std::ostream& out);

}  // namespace tolvar::app::commands
