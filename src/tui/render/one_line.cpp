/*
 * Collapses white space and then clips, so the limit counts characters of the joined text.
 */
#include "tui/render/one_line.hpp"

#include <unicode/uchar.h>

#include <algorithm>

#include "core/text.hpp"

namespace tolvar::tui::render {

std::string clip_one_line(std::string_view text, std::size_t max_chars) {
  const std::string valid = text::is_valid_utf8(text) ? std::string(text) : text::decode_utf8_lossy(text);
  std::string joined;
  joined.reserve(valid.size());
  bool pending_space = false;
  std::size_t pos = 0;
  while (pos < valid.size()) {
    const std::size_t start = pos;
    const char32_t c = text::next_code_point(valid, pos);
    if (u_isUWhiteSpace(static_cast<UChar32>(c))) {
      // White space is only remembered here and written before the next visible character, so
      // neither end gets a space: "  a \n b " becomes "a b".
      pending_space = !joined.empty();
      continue;
    }
    if (pending_space) joined.push_back(' ');
    pending_space = false;
    joined.append(valid, start, pos - start);
  }
  return text::truncate_with_ellipsis(joined, std::max<std::size_t>(max_chars, 1));
}

}  // namespace tolvar::tui::render
