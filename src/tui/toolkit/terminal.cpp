#include "tui/toolkit/terminal.hpp"

#include <algorithm>
#include <utility>

namespace tolvar::tui::toolkit {

namespace {

// A cursor past the screen (one past a full last column, say) stands on
// the last cell, where the terminal would put it anyway.
std::optional<Position> clamped(const std::optional<Position>& cursor, Size size) {
  if (!cursor || size.width == 0 || size.height == 0) return cursor;
  return Position{std::min<std::uint16_t>(cursor->x, static_cast<std::uint16_t>(size.width - 1)),
                  std::min<std::uint16_t>(cursor->y, static_cast<std::uint16_t>(size.height - 1))};
}

}  // namespace

Terminal::Terminal(Backend& backend)
    : backend_(backend), current_(Rect::of(backend.size())), previous_(current_.area()) {}

void Terminal::resize(Size size) {
  current_.resize(Rect::of(size));
  previous_.resize(Rect::of(size));
  full_repaint_ = true;
}

void Terminal::draw(const std::function<void(Frame&)>& render) {
  const Size now = backend_.size();
  if (now != size()) resize(now);

  current_.reset();
  Frame frame(current_);
  render(frame);

  const std::vector<CellUpdate> updates = full_repaint_ ? current_.all_cells() : previous_.diff(current_);
  try {
    if (synchronized_) backend_.begin_synchronized_update();
    if (full_repaint_) backend_.clear_screen();
    backend_.draw(updates);
    backend_.set_cursor(clamped(frame.cursor(), size()));
    if (synchronized_) backend_.end_synchronized_update();
    backend_.flush();
  } catch (...) {
    // Part of the frame may have reached the screen: trust nothing of it.
    full_repaint_ = true;
    throw;
  }
  full_repaint_ = false;
  std::swap(previous_, current_);
}

}  // namespace tolvar::tui::toolkit
