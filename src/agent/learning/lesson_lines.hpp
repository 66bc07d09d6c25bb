#pragma once

// How a lesson reads when it is shown to the base: a bracketed tag, the title
// in bold and one or two indented lines with the remedy. A pitfall that came
// back after a warning carries an escalated warning, the strategy to take
// instead and the fixes that already failed. The fixed words are Chinese
// whatever the UI language, as every pitfall text is.

#include <string>

#include "agent/learning/lessons.hpp"

namespace tolvar::agent::learning {

// The lesson's Markdown entry, ending with a blank line.
std::string render_lesson_line(const Lesson& lesson);

// The failed fixes of a pitfall under their header, one "    - " line each
// (each cut to 200 characters); empty when none are recorded.
std::string render_failed_fixes(const Lesson& lesson);

}  // namespace tolvar::agent::learning
