#pragma once

// A backend for tests: it keeps every byte it was given and a model of the
// screen those bytes produce, cell by cell, to assert against.

#include <cstddef>
#include <optional>
#include <string>

#include "tui/toolkit/ansi.hpp"
#include "tui/toolkit/backend.hpp"
#include "tui/toolkit/buffer.hpp"

namespace tolvar::tui::toolkit {

class HeadlessBackend final : public Backend {
 public:
  explicit HeadlessBackend(Size size);

  // The window changes size: the screen model starts blank, so a frame that
  // does not repaint everything after a resize shows as holes.
  void resize(Size size);
  // While set, every flush fails as a broken terminal would.
  void fail_flushes(bool fail) noexcept { fail_flushes_ = fail; }

  const Buffer& screen() const noexcept { return screen_; }
  // The screen's rows, one line each.
  std::string screen_text() const;
  // Where the cursor shows; none while it is hidden.
  std::optional<Position> cursor() const noexcept { return cursor_; }
  // Every byte flushed so far.
  const std::string& bytes() const noexcept { return written_; }
  // The bytes flushed since the last call.
  std::string take_bytes();
  std::size_t flushes() const noexcept { return flushes_; }

  Size size() override { return screen_.area().size(); }
  void clear_screen() override;
  void draw(std::span<const CellUpdate> updates) override;
  void set_cursor(std::optional<Position> at) override;
  void begin_synchronized_update() override;
  void end_synchronized_update() override;
  void write_raw(std::string_view bytes) override;
  void flush() override;

 private:
  Buffer screen_;
  std::optional<Position> cursor_;
  AnsiEncoder encoder_;
  std::string pending_;
  std::string written_;
  std::size_t taken_ = 0;
  std::size_t flushes_ = 0;
  bool fail_flushes_ = false;
};

}  // namespace tolvar::tui::toolkit
