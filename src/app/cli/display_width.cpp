/*
 * Adds up the terminal columns of each code point; text that is not valid UTF-8 counts one column
 * per byte instead.
 */
#include "app/cli/display_width.hpp"

#include <utf8proc.h>

#include "core/text.hpp"

namespace tolvar::app::cli {

std::size_t display_width(std::string_view text) {
  if (!text::is_valid_utf8(text)) return text.size();
  std::size_t width = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t cp = text::next_code_point(text, pos);
    const int w = utf8proc_charwidth(static_cast<utf8proc_int32_t>(cp));
    // A zero or negative width, as for a combining mark, adds nothing.
    width += w > 0 ? static_cast<std::size_t>(w) : 0;
  }
  return width;
}

}  // namespace tolvar::app::cli
