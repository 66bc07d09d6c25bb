#pragma once

// Terminal input as the tests write it: the escape byte, and the tokenizer's
// text and sequence tokens.

#include <string>
#include <utility>

#include "tui/input/tokenize.hpp"

namespace tolvar::tui::input::test {

inline const std::string ESC = "\x1b";

inline InputToken T(std::string bytes) { return InputToken::text(std::move(bytes)); }
inline InputToken S(std::string bytes) { return InputToken::sequence(std::move(bytes)); }

}  // namespace tolvar::tui::input::test
