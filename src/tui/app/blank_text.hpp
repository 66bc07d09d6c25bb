#pragma once

// Whether a text has anything to show.

#include <string_view>

#include "core/text.hpp"

namespace tolvar::tui {

// True when `text` is empty or only white space.
inline bool is_blank(std::string_view text) { return text::trim(text).empty(); }

}  // namespace tolvar::tui
