#pragma once

#include <cstdio>
#include <string_view>

namespace tolvar::app {

// Asks `question` followed by " [y/N] " on standard output and reads one line
// from standard input. Only "y" or "yes" (trimmed, any letter case) confirm;
// anything else, an empty line, end of input or a read error answers no.
bool confirm_yes_no(std::string_view question);

// The same with explicit streams (for tests).
bool confirm_yes_no(std::string_view question, std::FILE* in, std::FILE* out);

// Whether one answer line confirms.
bool is_yes_answer(std::string_view line);

}  // namespace tolvar::app
