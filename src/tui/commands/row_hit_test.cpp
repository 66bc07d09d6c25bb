#include "tui/commands/row_hit_test.hpp"

#include <algorithm>

#include "core/text.hpp"
#include "tui/toolkit/cell_text.hpp"

namespace tolvar::tui {

std::optional<ContentPos> hit_test_rows(toolkit::Rect area, std::uint64_t first_row, const std::vector<std::string>& rows,
                                        const std::vector<std::uint16_t>& offsets, std::uint16_t column,
                                        std::uint16_t row) {
  if (rows.empty() || area.width == 0 || area.height == 0) return std::nullopt;
  if (column < area.x || row < area.y || column - area.x >= area.width || row - area.y >= area.height) return std::nullopt;
  const std::uint64_t index = std::min<std::uint64_t>(first_row + (row - area.y), rows.size() - 1);
  const std::size_t i = static_cast<std::size_t>(index);
  const std::uint32_t inset = i < offsets.size() ? offsets[i] : 0;
  const std::uint32_t into = static_cast<std::uint32_t>(column - area.x);
  const std::uint64_t x = into < inset ? 0 : into - inset;

  const std::string text = text::decode_utf8_lossy(rows[i]);
  std::uint64_t width = 0;
  std::uint64_t chars = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const int w = toolkit::char_width(text::next_code_point(text, pos));
    if (w > 0 && x < width + static_cast<std::uint64_t>(w)) return ContentPos{index, chars};
    width += static_cast<std::uint64_t>(std::max(w, 0));
    ++chars;
  }
  return ContentPos{index, chars};
}

}  // namespace tolvar::tui
