#pragma once

#include <cstddef>
#include <string_view>

namespace tolvar::app::cli {

// Terminal columns taken by UTF-8 text (wide CJK characters count 2).
std::size_t display_width(std::string_view text);

}  // namespace tolvar::app::cli
