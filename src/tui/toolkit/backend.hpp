#pragma once

// Where frames go. The terminal hands a backend the changed cells, the
// cursor and the framing of each frame; the backend turns them into bytes.

#include <optional>
#include <span>
#include <string_view>

#include "tui/toolkit/buffer.hpp"
#include "tui/toolkit/geometry.hpp"

namespace tolvar::tui::toolkit {

class Backend {
 public:
  virtual ~Backend() = default;

  // The terminal's size now.
  virtual Size size() = 0;
  // Erases the whole screen.
  virtual void clear_screen() = 0;
  virtual void draw(std::span<const CellUpdate> updates) = 0;
  // Moves the cursor there and shows it, or hides it (none).
  virtual void set_cursor(std::optional<Position> at) = 0;
  virtual void begin_synchronized_update() = 0;
  virtual void end_synchronized_update() = 0;
  // The caller's own control sequences (modes, title, bell), sent as they are.
  virtual void write_raw(std::string_view bytes) = 0;
  // Sends everything written since the last flush, in one write. Throws
  // tolvar::Error when the terminal cannot take it.
  virtual void flush() = 0;
};

}  // namespace tolvar::tui::toolkit
