/*
 * Converts between byte offsets, code points and grapheme clusters by walking the text afresh on
 * each call; the two cluster moves binary-search one sorted list of start offsets.
 */
#include "tui/composer/text_positions.hpp"

#include <algorithm>

#include "core/text.hpp"
#include "tui/toolkit/cell_text.hpp"

namespace tolvar::tui {

namespace {

// Byte offsets at which the clusters of `text` start, then its length.
std::vector<std::size_t> cluster_starts(std::string_view text) {
  std::vector<std::size_t> starts;
  for (const toolkit::Grapheme& g : toolkit::graphemes(text)) {
    starts.push_back(static_cast<std::size_t>(g.text.data() - text.data()));
  }
  // The closing entry gives the last cluster an end, so the searches below find an entry for every
  // offset up to the text's length.
  starts.push_back(text.size());
  return starts;
}

}  // namespace

std::size_t byte_of_char(std::string_view text, std::size_t index) noexcept {
  std::size_t pos = 0;
  for (std::size_t i = 0; i < index && pos < text.size(); ++i) text::next_code_point(text, pos);
  return std::min(pos, text.size());
}

std::size_t char_of_byte(std::string_view text, std::size_t offset) noexcept {
  return text::char_count(text.substr(0, std::min(offset, text.size())));
}

std::size_t next_grapheme_boundary(std::string_view text, std::size_t offset) {
  if (offset >= text.size()) return text.size();
  const std::vector<std::size_t> starts = cluster_starts(text);
  return *std::upper_bound(starts.begin(), starts.end(), offset);
}

std::size_t prev_grapheme_boundary(std::string_view text, std::size_t offset) {
  if (offset == 0) return 0;
  const std::vector<std::size_t> starts = cluster_starts(text);
  // The clamp turns an offset past the end into the closing entry. With starts 0, 1, 3 and offset
  // 9, the search stops at 3 and the step back gives 1, the last cluster's start.
  const auto after = std::lower_bound(starts.begin(), starts.end(), std::min(offset, text.size()));
  return after == starts.begin() ? 0 : *std::prev(after);
}

bool is_white_space(char32_t c) noexcept {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace tolvar::tui
