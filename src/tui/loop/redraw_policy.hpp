#pragma once

// When the UI loop draws, and when a draw first erases the whole screen.
// The toolkit writes only the cells that changed, which drifts from what the
// terminal shows after a resize, a bell, other programs' output or a change
// of the composer's height; those moments ask for one full repaint instead
// of repainting on every frame. Frames caused by background work are paced
// to one per 16 ms; frames caused by the user are drawn at once.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "tui/app/app.hpp"
#include "tui/services/terminal_env.hpp"

namespace tolvar::tui {

// True while anything is under way: a turn or build, a tool call, a
// continuous run, or a run neither delivered nor aborted.
bool app_is_live(const App& app, bool continuous_run);

// Rows of the composer for the wrapped rows of its text: 3 for none, else
// the rows up to 6 plus its two borders.
std::uint16_t composer_height(std::uint16_t wrapped_rows);

class RedrawPolicy {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kFrameInterval = std::chrono::milliseconds(16);

  RedrawPolicy(Clock::time_point start, bool sync_output);

  struct Decision {
    bool draw = false;
    bool full_repaint = false;
  };

  // The per-cycle check before the wait: takes `terminal_contaminated` from
  // the App, notes the live-to-idle edge and the composer height, and says
  // whether to draw now and whether to erase first.
  Decision before_wait(App& app, bool live, std::uint16_t composer_rows, Clock::time_point now);

  // The draw happened (or was attempted): the pending flags are cleared.
  void drawn(Clock::time_point now);

  void mark_dirty() noexcept { dirty_ = true; }
  void mark_frame_pending() noexcept { frame_pending_ = true; }
  void note_resize(Clock::time_point now) noexcept { last_resize_ = now; }
  void note_input_change(Clock::time_point now) noexcept { last_input_change_ = now; }

  // The terminal answered the synchronized-output query.
  void confirm_sync_output(bool supported) noexcept;

  bool sync_output() const noexcept { return sync_output_; }
  bool sync_confirmed() const noexcept { return sync_confirmed_; }
  // When the frame timer is due; none unless a paced frame waits.
  std::optional<Clock::time_point> frame_due() const;

 private:
  bool sync_output_;
  bool sync_confirmed_ = false;
  bool dirty_ = true;
  bool frame_pending_ = false;
  bool was_live_ = false;
  Clock::time_point last_draw_;
  std::optional<Clock::time_point> settled_at_;
  std::optional<Clock::time_point> last_resize_;
  std::optional<Clock::time_point> last_input_change_;
  std::optional<std::uint16_t> last_composer_height_;
};

}  // namespace tolvar::tui
