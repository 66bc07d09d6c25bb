#pragma once

// The escape sequences the toolkit writes: cell runs with the cursor moves
// and colour changes between them, screen erase and cursor placement. The
// encoder remembers where the terminal's cursor and pen are, so it moves and
// recolours only when needed.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tui/toolkit/buffer.hpp"
#include "tui/toolkit/geometry.hpp"
#include "tui/toolkit/style.hpp"

namespace tolvar::tui::toolkit {

inline constexpr std::string_view kBeginSynchronizedUpdate = "\x1b[?2026h";
inline constexpr std::string_view kEndSynchronizedUpdate = "\x1b[?2026l";

class AnsiEncoder {
 public:
  // Erases the screen in the default colours and homes the cursor.
  void clear_screen(std::string& out);
  // Writes the cells, moving the cursor only where a run breaks, then
  // leaves the pen in the default colours.
  void draw(std::string& out, std::span<const CellUpdate> updates);
  // Moves the cursor to `at` and shows it, or hides it.
  void cursor(std::string& out, std::optional<Position> at);
  // After bytes the encoder did not write: cursor and pen are unknown.
  void forget() noexcept;

 private:
  struct Pen {
    Color fg = Color::reset();
    Color bg = Color::reset();
    Modifier modifier;
    bool operator==(const Pen&) const = default;
  };

  void move_to(std::string& out, Position at);
  void set_pen(std::string& out, const Pen& pen);

  std::optional<Position> cursor_;
  std::optional<Pen> pen_;
};

}  // namespace tolvar::tui::toolkit
