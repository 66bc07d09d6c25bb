#pragma once

// The backend of a real terminal: escape sequences written to a descriptor
// (standard output), one write per frame.

#include <string>

#include "tui/toolkit/ansi.hpp"
#include "tui/toolkit/backend.hpp"

namespace tolvar::tui::toolkit {

class TerminalBackend final : public Backend {
 public:
  // `fd` stays the caller's and must outlive the backend. `initial_size` is
  // the size reported while the descriptor tells none (not a terminal, or a
  // failed query after a hang-up); a size the terminal reports replaces it.
  TerminalBackend(int fd, Size initial_size);

  Size size() override;
  void clear_screen() override;
  void draw(std::span<const CellUpdate> updates) override;
  void set_cursor(std::optional<Position> at) override;
  void begin_synchronized_update() override;
  void end_synchronized_update() override;
  void write_raw(std::string_view bytes) override;
  void flush() override;

 private:
  int fd_;
  Size size_;
  AnsiEncoder encoder_;
  std::string pending_;
};

}  // namespace tolvar::tui::toolkit
