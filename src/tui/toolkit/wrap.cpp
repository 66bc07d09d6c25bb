#include "tui/toolkit/wrap.hpp"

#include <algorithm>

#include "core/text.hpp"
#include "tui/toolkit/cell_text.hpp"

namespace tolvar::tui::toolkit {

namespace {

constexpr std::string_view kEllipsis = "…";

bool is_space(std::string_view grapheme) { return grapheme == " " || grapheme == "\u3000"; }

}  // namespace

bool is_closing_punctuation(char32_t c) noexcept {
  switch (c) {
    case U'\u3001': case U'\u3002':                                     // 、。
    case U'\uFF0C': case U'\uFF0E': case U'\uFF1A': case U'\uFF1B':      // ，．：；
    case U'\uFF01': case U'\uFF1F': case U'\uFF09': case U'\uFF3D':      // ！？）］
    case U'\uFF5D': case U'\u3009': case U'\u300B': case U'\u300D':      // ｝〉》」
    case U'\u300F': case U'\u3011': case U'\u3015': case U'\u3017':      // 』】〕〗
    case U'\u3019': case U'\u301B': case U'\u201D': case U'\u2019':      // 〙〛”’
    case U'\u30FB': case U'\u2026': case U'\u00B7':                      // ・…·
    case U',': case U'.': case U':': case U';': case U'!': case U'?': case U')': case U']': case U'}':
      return true;
    default:
      return false;
  }
}

bool is_closing_punctuation(std::string_view grapheme) noexcept {
  if (grapheme.empty()) return false;
  std::size_t at = 0;
  return is_closing_punctuation(::tolvar::text::next_code_point(grapheme, at));
}

std::int8_t bracket_of(char32_t c) noexcept {
  switch (c) {
    case U'(': case U'[': case U'\uFF08': case U'\uFF3B': case U'\u3010': case U'\u300C': case U'\u300A':
      return 1;
    case U')': case U']': case U'\uFF09': case U'\uFF3D': case U'\u3011': case U'\u300D': case U'\u300B':
      return -1;
    default:
      return 0;
  }
}

std::int8_t bracket_of(std::string_view grapheme) noexcept {
  if (grapheme.empty()) return 0;
  std::size_t at = 0;
  return bracket_of(::tolvar::text::next_code_point(grapheme, at));
}

namespace {

// The end (one past its closing bracket) of the bracketed run opened at
// `open`, when it closes within `width` columns; else `open`.
std::size_t bracketed_run_end(const std::vector<WrapUnit>& units, std::size_t open, std::size_t width) {
  int depth = 0;
  std::size_t used = 0;
  for (std::size_t k = open; k < units.size(); ++k) {
    used += units[k].width;
    if (used > width) break;
    depth += units[k].bracket;
    if (depth == 0) return k + 1;
  }
  return open;
}

// The walk of `wrap_units`: the rows so far, the row being filled and the
// spaces seen since the last word, not placed yet.
class RowFiller {
 public:
  RowFiller(const std::vector<WrapUnit>& units, WrapWidths widths, BreakSpaces spaces)
      : units_(units),
        first_(std::max<std::size_t>(widths.first, 1)),
        rest_(std::max<std::size_t>(widths.rest, 1)),
        spaces_(spaces) {}

  void space(std::size_t k) {
    pending_.push_back(k);
    pending_width_ += units_[k].width;
  }

  void word(std::size_t begin, std::size_t end) {
    std::size_t word_width = 0;
    for (std::size_t k = begin; k < end; ++k) word_width += units_[k].width;
    if (current_width_ + leading_width() + word_width <= limit()) {
      place_leading();
      place(begin, end);
    } else if (word_width <= rest_) {
      break_before_word(word_width);
      place(begin, end);
    } else {
      // Longer than a row: it starts here and breaks between units.
      place_leading();
      for (std::size_t k = begin; k < end; ++k) {
        if (current_width_ + units_[k].width > limit() && !current_.empty()) finish();
        append(k);
      }
    }
    clear_pending();
  }

  std::vector<std::vector<std::size_t>> take() {
    place_leading();
    rows_.push_back(std::move(current_));
    return std::move(rows_);
  }

 private:
  std::size_t limit() const noexcept { return rows_.empty() ? first_ : rest_; }
  bool at_wrapped_start() const noexcept { return !rows_.empty() && current_.empty(); }
  // Whether the pending spaces may begin a row that wrapping started.
  bool spaces_start_rows() const noexcept { return spaces_ == BreakSpaces::Carry || spaces_ == BreakSpaces::Keep; }
  std::size_t leading_width() const noexcept {
    return at_wrapped_start() && !spaces_start_rows() ? 0 : pending_width_;
  }

  void finish() {
    rows_.push_back(std::move(current_));
    current_.clear();
    current_width_ = 0;
  }
  void append(std::size_t k) {
    current_.push_back(k);
    current_width_ += units_[k].width;
  }
  void place(std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k) append(k);
  }
  void clear_pending() {
    pending_.clear();
    pending_width_ = 0;
  }

  // The pending spaces before a word on this row: as many as fit, except at
  // a wrapped row's start where only Carry and Keep place them. Keep places
  // the rest too, so no unit is lost.
  void place_leading() {
    if (at_wrapped_start() && !spaces_start_rows()) return;
    for (std::size_t s : pending_) {
      if (spaces_ == BreakSpaces::Keep) {
        keep_space(s);
        continue;
      }
      if (current_width_ + units_[s].width > limit()) break;
      append(s);
    }
  }

  // Keep: a space stays on the row while it starts within the width or on
  // the one cell just past it, where a cursor after a full row stands; one
  // that would start further out begins the next row. So every unit starts
  // on a cell of its own that a cursor can be drawn on.
  void keep_space(std::size_t s) {
    if (current_width_ > limit()) finish();
    append(s);
  }

  // The word moves to the next row; the pending spaces go as the rule says.
  void break_before_word(std::size_t word_width) {
    switch (spaces_) {
      case BreakSpaces::Drop:
        if (!current_.empty()) finish();
        return;
      case BreakSpaces::Carry:
        if (!current_.empty()) finish();
        if (pending_width_ + word_width <= limit()) place(pending_);
        return;
      case BreakSpaces::Hang:
        for (std::size_t s : pending_) {
          if (current_width_ + units_[s].width > limit()) break;
          append(s);
        }
        if (!current_.empty()) finish();
        return;
      case BreakSpaces::Keep:
        for (std::size_t s : pending_) keep_space(s);
        // Spaces that ran onto a row of their own leave the word room there.
        if (!current_.empty() && current_width_ + word_width > limit()) finish();
        return;
    }
  }
  void place(const std::vector<std::size_t>& indices) {
    for (std::size_t k : indices) append(k);
  }

  const std::vector<WrapUnit>& units_;
  std::size_t first_;
  std::size_t rest_;
  BreakSpaces spaces_;
  std::vector<std::vector<std::size_t>> rows_;
  std::vector<std::size_t> current_;
  std::size_t current_width_ = 0;
  std::vector<std::size_t> pending_;
  std::size_t pending_width_ = 0;
};

}  // namespace

std::vector<std::vector<std::size_t>> wrap_units(const std::vector<WrapUnit>& units, WrapWidths widths,
                                                 BreakSpaces spaces) {
  RowFiller rows(units, widths, spaces);
  std::size_t i = 0;
  while (i < units.size()) {
    if (units[i].space) {
      rows.space(i++);
      continue;
    }
    // A word: a run of units that are neither spaces nor wide; a wide unit
    // is a word of its own. The closing punctuation right after either goes
    // with it, so no row starts with one.
    std::size_t end = i + 1;
    if (units[i].width < 2) {
      while (end < units.size() && !units[end].space && units[end].width < 2) ++end;
    }
    if (units[i].bracket > 0 && spaces != BreakSpaces::Keep) {
      end = std::max(end, bracketed_run_end(units, i, std::max<std::size_t>(widths.rest, 1)));
      // An opening bracket never ends a row: it goes with what it opens.
      if (end == i + 1 && end < units.size() && !units[end].space) ++end;
    }
    while (end < units.size() && units[end].closing && !units[end].space) ++end;
    rows.word(i, end);
    i = end;
  }
  return rows.take();
}

std::vector<std::vector<std::size_t>> wrap_units(const std::vector<WrapUnit>& units, std::size_t width, bool trim) {
  return wrap_units(units, WrapWidths{width, width}, trim ? BreakSpaces::Drop : BreakSpaces::Carry);
}

std::vector<std::string> wrap_text(std::string_view text, std::size_t width) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string line = printable_text(text.substr(start, end - start));
    const std::vector<Grapheme> pieces = graphemes(line);
    std::vector<WrapUnit> units;
    units.reserve(pieces.size());
    for (const Grapheme& g : pieces)
      units.push_back(WrapUnit{g.width, is_space(g.text), is_closing_punctuation(g.text), bracket_of(g.text)});
    for (const std::vector<std::size_t>& row : wrap_units(units, width, true)) {
      std::string shown;
      for (std::size_t k : row) shown.append(pieces[k].text);
      out.push_back(std::move(shown));
    }
    start = end + 1;
  }
  return out;
}

std::string fit_width(std::string_view text, std::size_t width) {
  const std::string line = printable_text(text);
  if (display_width(line) <= width) return line;
  if (width == 0) return {};
  std::string out;
  std::size_t used = 0;
  for (const Grapheme& g : graphemes(line)) {
    if (used + g.width + 1 > width) break;  // one column stays for the ellipsis
    out.append(g.text);
    used += g.width;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  out.append(kEllipsis);
  return out;
}

}  // namespace tolvar::tui::toolkit
