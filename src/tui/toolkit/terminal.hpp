#pragma once

// Frames drawn on a terminal. Each draw renders a whole frame into a fresh
// buffer and sends only the cells that differ from the previous frame, then
// places or hides the cursor, in one flush.

#include <functional>
#include <optional>

#include "tui/toolkit/backend.hpp"
#include "tui/toolkit/buffer.hpp"
#include "tui/toolkit/geometry.hpp"

namespace tolvar::tui::toolkit {

// What a draw callback draws into: the buffer of the whole screen and where
// the cursor goes (hidden unless set).
class Frame {
 public:
  explicit Frame(Buffer& buffer) noexcept : buffer_(buffer) {}

  Rect area() const noexcept { return buffer_.area(); }
  Buffer& buffer() noexcept { return buffer_; }

  void set_cursor(Position at) noexcept { cursor_ = at; }
  void hide_cursor() noexcept { cursor_.reset(); }
  const std::optional<Position>& cursor() const noexcept { return cursor_; }

  template <class Widget>
  void render(const Widget& widget, Rect area) {
    widget.render(area, buffer_);
  }

 private:
  Buffer& buffer_;
  std::optional<Position> cursor_;
};

class Terminal {
 public:
  // `backend` must outlive the terminal. The screen is taken to be blank
  // (as a freshly entered alternate screen is).
  explicit Terminal(Backend& backend);

  Size size() const noexcept { return current_.area().size(); }
  Backend& backend() noexcept { return backend_; }

  // Checks the terminal's size (a change resizes as `resize` does), runs
  // `render` on a blank frame, and writes what changed since the last frame,
  // or everything after `clear`, `resize` or a failed draw. Errors of the
  // backend propagate; an exception from `render` writes nothing.
  void draw(const std::function<void(Frame&)>& render);

  // Forgets the previous frame: the next draw erases the screen and writes
  // every cell, healing whatever else wrote to the terminal.
  void clear() noexcept { full_repaint_ = true; }
  // New buffers for `size`; the next draw repaints everything.
  void resize(Size size);

  // Frames each draw in synchronized-update sequences (mode 2026), so a
  // terminal that knows them never shows a half-written frame.
  void set_synchronized_output(bool on) noexcept { synchronized_ = on; }
  bool synchronized_output() const noexcept { return synchronized_; }

 private:
  Backend& backend_;
  Buffer current_;
  Buffer previous_;
  bool full_repaint_ = false;
  bool synchronized_ = false;
};

}  // namespace tolvar::tui::toolkit
