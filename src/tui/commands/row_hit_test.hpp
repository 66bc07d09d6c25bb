#pragma once

// Which character of the rows last drawn lies under a screen cell: shared by
// the mouse selections and the Ctrl+click on links.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tui/app/row_selection.hpp"
#include "tui/toolkit/geometry.hpp"

namespace tolvar::tui {

// The row and character under a screen cell, for rows drawn in `area` from
// row `first_row` on, each row's text starting `offsets[i]` cells right of
// the area's left edge (a missing offset counts as 0). The row is capped at
// the last one; a cell left of the text gives 0, right of it the row's
// character count, either half of a wide character that character, and a
// zero-width character belongs to the one before it. None outside the area
// or without rows.
std::optional<ContentPos> hit_test_rows(toolkit::Rect area, std::uint64_t first_row, const std::vector<std::string>& rows,
                                        const std::vector<std::uint16_t>& offsets, std::uint16_t column,
                                        std::uint16_t row);

}  // namespace tolvar::tui
