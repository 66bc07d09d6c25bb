#include "tui/render/text_measure.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "core/text.hpp"
#include "tui/toolkit/cell_text.hpp"

namespace tolvar::tui {

namespace {

constexpr std::uint64_t kMax16 = std::numeric_limits<std::uint16_t>::max();

std::uint16_t saturate(std::uint64_t value) noexcept { return static_cast<std::uint16_t>(std::min(value, kMax16)); }

// Decodes one character at a time; invalid bytes read as U+FFFD.
class CharWalk {
 public:
  explicit CharWalk(std::string_view text) : text_(text) {}
  bool done() const noexcept { return pos_ >= text_.size(); }
  std::size_t pos() const noexcept { return pos_; }
  char32_t next() noexcept { return text::next_code_point(text_, pos_); }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// The running state of the wrapping walk every function here shares.
struct Wrapper {
  std::uint64_t limit;
  std::uint64_t row = 0;
  std::uint64_t width = 0;

  // Advances over one character; true when it started a new row.
  bool step(char32_t cp) noexcept {
    if (cp == U'\n') {
      ++row;
      width = 0;
      return true;
    }
    const auto w = static_cast<std::uint64_t>(char_display_width(cp));
    if (width > 0 && width + w > limit) {
      ++row;
      width = w;
      return true;
    }
    width += w;
    return false;
  }
};

}  // namespace

int char_display_width(char32_t code_point) noexcept { return toolkit::char_width(code_point); }

std::uint16_t text_display_width(std::string_view text) { return saturate(toolkit::display_width(text)); }

std::vector<std::string> wrap_lines(std::string_view text, std::uint16_t width) {
  std::vector<std::string> lines;
  Wrapper wrap{std::max<std::uint64_t>(width, 1)};
  std::string current;
  CharWalk walk(text);
  while (!walk.done()) {
    const std::size_t start = walk.pos();
    const char32_t cp = walk.next();
    if (wrap.step(cp)) lines.push_back(std::exchange(current, {}));
    if (cp != U'\n') {
      if (cp == 0xFFFD) text::append_utf8(current, cp);  // keeps the line valid UTF-8
      else current.append(text, start, walk.pos() - start);
    }
  }
  lines.push_back(std::move(current));
  return lines;
}

std::uint16_t wrapped_rows(std::string_view text, std::uint16_t width) {
  Wrapper wrap{std::max<std::uint64_t>(width, 1)};
  CharWalk walk(text);
  while (!walk.done() && wrap.row < kMax16) wrap.step(walk.next());
  return saturate(wrap.row + 1);
}

WrappedPos wrapped_cursor_pos(std::string_view text, std::size_t cursor_chars, std::uint16_t width) {
  if (cursor_chars == 0) return {};
  // The width is used as given; a zero width would put every character on
  // a row of its own, as width 1 does.
  Wrapper wrap{std::max<std::uint64_t>(width, 1)};
  CharWalk walk(text);
  for (std::size_t i = 0; i < cursor_chars && !walk.done(); ++i) wrap.step(walk.next());
  if (wrap.width >= wrap.limit && !walk.done() && walk.next() != U'\n') return {saturate(wrap.row + 1), 0};
  return {saturate(wrap.row), saturate(wrap.width)};
}

std::size_t char_index_at_row_col(std::string_view text, std::size_t row, std::size_t column, std::uint16_t width) {
  Wrapper wrap{std::max<std::uint64_t>(width, 1)};
  CharWalk walk(text);
  std::size_t index = 0;
  while (!walk.done()) {
    const char32_t cp = walk.next();
    // Where this character is drawn: a line feed ends its row, any other
    // character may move to the start of the next row.
    const bool wraps = cp != U'\n' && wrap.width > 0 &&
                       wrap.width + static_cast<std::uint64_t>(char_display_width(cp)) > wrap.limit;
    const std::uint64_t drawn_row = wraps ? wrap.row + 1 : wrap.row;
    const std::uint64_t drawn_column = wraps ? 0 : wrap.width;
    if (drawn_row == row && (drawn_column >= column || cp == U'\n')) return index;
    // The target row ended before the column was reached: this character
    // (the one that wrapped) is its last position.
    if (drawn_row > row) return index;
    wrap.step(cp);
    ++index;
  }
  return index;
}

std::string_view truncate_to_width(std::string_view text, std::size_t columns) {
  std::uint64_t sum = 0;
  CharWalk walk(text);
  while (!walk.done()) {
    const std::size_t start = walk.pos();
    sum += static_cast<std::uint64_t>(char_display_width(walk.next()));
    if (sum > columns) return text.substr(0, start);
  }
  return text;
}

}  // namespace tolvar::tui
